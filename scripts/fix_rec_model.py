#!/usr/bin/python3
"""Rewrite PaddleOCR's PP-OCRv4 recognition model so that OpenCV 4.6's DNN module loads and runs it.

Usage: fix_rec_model.py IN.onnx OUT.onnx [WIDTH]

WIDTH is the fixed width of the input line picture in pixels, a multiple of 8 (default 320); each
width is a model of its own. Needs python3-onnx 1.12, numpy and python3-opencv (Debian 12's
packages: run it with /usr/bin/python3). The output is the same file on every run.

The written model is then checked (rec_model_check.py): a fixed line picture run through it with
OpenCV's DNN module must give the output stored from the original model for that width, the same
class at every step and each stored probability within 1e-3. When it does not, the file is removed
and the script exits with status 1, saying why on standard error. Only the widths with a stored
reference (320, 640, 960 and 1280) can be checked, so only those are made.

The published graph (opset 9, exported by Paddle2ONNX) takes x [?,3,48,?] and gives [?,?,6625].
OpenCV 4.6 cannot load it as it is:
  - dynamic shapes: the importer rejects Shape on a tensor of unknown size ("parseShape: dynamic
    'zero' shapes are not supported"), so the input is fixed to [1,3,48,WIDTH] and the output
    declared [1,WIDTH/8,6625];
  - shape arithmetic feeding Reshape: the Shape -> Cast -> Slice -> Cast -> Concat sub-graphs that
    compute the targets of the Reshape nodes in the two SVTR attention blocks are folded into
    constants (infer shapes, fold, infer again until nothing more folds), and each Reshape target
    is written with explicit sizes (no 0 meaning "copy the input's size");
  - 1-D constants broadcast on the wrong axis: OpenCV maps Mul/Add by a constant to its Scale/Bias
    layer, which broadcasts a 1-D constant over axis 1 (channels), while the transformer's
    LayerNorm weights of shape [120] belong to the last axis of [1,T,120]; forward() then fails in
    shape_utils.hpp ("start <= (int)shape.size()"). Non-scalar constant operands of element-wise
    Mul/Add/Sub/Div are broadcast to the full output shape, which OpenCV applies element by element.

One more rewrite is for speed: Paddle2ONNX writes each hard swish as x * Clip(x + 3, 0, 6) / 6, four
element-wise layers in OpenCV, each a pass over the feature map. Each becomes one HardSwish node, which
OpenCV fuses into the convolution before it. HardSwish belongs to opset 14, while the graph's other
nodes keep their opset 9 meaning (Clip and Slice with attributes), so this rewrite comes after the
checker; OpenCV takes the node by its name.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper, shape_inference

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import rec_model_check

# Operators whose result is computed here when all their inputs are known constants or shapes.
FOLDABLE = {"Constant", "Shape", "Cast", "Slice", "Concat", "Squeeze", "Unsqueeze", "Gather"}
NP_TYPE = {
    TensorProto.FLOAT: np.float32,
    TensorProto.INT32: np.int32,
    TensorProto.INT64: np.int64,
    TensorProto.DOUBLE: np.float64,
}
CLASSES = 6625  # the dictionary's characters, blank and space


def attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def static_shape(vi):
    """The dimensions of a value, or None when its rank or any dimension is unknown."""
    if not vi.type.tensor_type.HasField("shape"):
        return None
    dims = vi.type.tensor_type.shape.dim
    if not all(d.HasField("dim_value") for d in dims):
        return None
    return [d.dim_value for d in dims]


def set_shape(vi, dims):
    t = vi.type.tensor_type
    t.shape.ClearField("dim")
    for d in dims:
        t.shape.dim.add().dim_value = d


def eval_node(node, vals, shapes):
    """The value of a foldable node, or None when an input is not known."""
    a = attrs(node)
    op = node.op_type
    if op == "Constant":
        return numpy_helper.to_array(a["value"])
    if op == "Shape":
        s = shapes.get(node.input[0])
        return None if s is None else np.array(s, dtype=np.int64)
    ins = [vals.get(i) for i in node.input]
    if any(v is None for v in ins):
        return None
    if op == "Cast":
        return ins[0].astype(NP_TYPE[a["to"]])
    if op == "Slice":  # opset 9: starts, ends and axes are attributes
        x = ins[0]
        axes = a.get("axes", list(range(len(a["starts"]))))
        sl = [slice(None)] * x.ndim
        for ax, s, e in zip(axes, a["starts"], a["ends"]):
            sl[ax] = slice(s, e)
        return x[tuple(sl)]
    if op == "Concat":
        return np.concatenate(ins, axis=a["axis"])
    if op == "Squeeze":
        return np.squeeze(ins[0], axis=tuple(a["axes"]))
    if op == "Unsqueeze":
        x = ins[0]
        for ax in sorted(a["axes"]):
            x = np.expand_dims(x, ax)
        return x
    if op == "Gather":
        return np.take(ins[0], ins[1], axis=a.get("axis", 0))
    return None


def fold_once(g):
    """Replace shape arithmetic on known shapes by constants; True when anything was folded."""
    shapes = {}
    for vi in list(g.value_info) + list(g.input) + list(g.output):
        sh = static_shape(vi)
        if sh is not None:
            shapes[vi.name] = sh
    for init in g.initializer:
        shapes[init.name] = list(init.dims)
    vals = {i.name: numpy_helper.to_array(i) for i in g.initializer}
    folded = set()
    for node in g.node:  # the graph is topologically sorted
        if node.op_type in FOLDABLE:
            v = eval_node(node, vals, shapes)
            if v is not None:
                vals[node.output[0]] = v
                folded.add(node.output[0])
    keep = [n for n in g.node if n.output[0] not in folded]
    # Reshape targets with explicit sizes: OpenCV does not take 0 as "the input's size".
    for n in keep:
        if n.op_type == "Reshape" and n.input[1] in vals and n.input[0] in shapes:
            tgt = vals[n.input[1]].astype(np.int64).copy()
            src = shapes[n.input[0]]
            for i, d in enumerate(tgt):
                if d == 0:
                    tgt[i] = src[i]
            if not np.array_equal(tgt, vals[n.input[1]]):
                name = n.input[1] + ".explicit"
                vals[name] = tgt
                folded.add(name)
                n.input[1] = name
    needed = {i for n in keep for i in n.input} | {o.name for o in g.output}
    old = {i.name for i in g.initializer}
    inits = [i for i in g.initializer if i.name in needed]
    for name in sorted(folded):  # sorted: the same file on every run
        if name in needed and name not in old:
            inits.append(numpy_helper.from_array(np.ascontiguousarray(vals[name]), name))
    changed = len(keep) != len(g.node) or len(inits) != len(g.initializer)
    del g.node[:]
    g.node.extend(keep)
    del g.initializer[:]
    g.initializer.extend(inits)
    return changed


def expand_constants(g):
    """Broadcast non-scalar constant operands of element-wise ops to the full output shape."""
    shapes = {vi.name: static_shape(vi) for vi in list(g.value_info) + list(g.output)}
    inits = {i.name: i for i in g.initializer}
    done = {}
    for n in g.node:
        if n.op_type not in ("Mul", "Add", "Sub", "Div"):
            continue
        out = shapes.get(n.output[0])
        for k, name in enumerate(n.input):
            if name not in inits or out is None:
                continue
            v = numpy_helper.to_array(inits[name])
            if v.size == 1 or list(v.shape) == out:
                continue
            key = (name, tuple(out))
            if key not in done:
                full = np.ascontiguousarray(np.broadcast_to(v, out))
                done[key] = f"{name}.full{'x'.join(map(str, out))}"
                g.initializer.append(numpy_helper.from_array(full, done[key]))
            n.input[k] = done[key]
    used = {i for n in g.node for i in n.input}
    keep = [i for i in g.initializer if i.name in used]
    del g.initializer[:]
    g.initializer.extend(keep)


def hard_swish(g):
    """Replace each x * Clip(x + 3, 0, 6) / 6 whose intermediate values have no other use by HardSwish(x)."""
    consts = {i.name: numpy_helper.to_array(i) for i in g.initializer}
    producer = {o: n for n in g.node for o in n.output}
    uses = {}
    for n in g.node:
        for i in n.input:
            uses[i] = uses.get(i, 0) + 1

    def is_scalar(name, value):
        v = consts.get(name)
        return v is not None and v.size == 1 and abs(float(v.reshape(-1)[0]) - value) < 1e-6

    def only_use(node):
        return uses.get(node.output[0], 0) == 1

    dropped, replaced = set(), {}
    for div in g.node:
        if div.op_type != "Div" or not is_scalar(div.input[1], 6.0):
            continue
        mul = producer.get(div.input[0])
        if mul is None or mul.op_type != "Mul" or not only_use(mul):
            continue
        for x, other in ((mul.input[0], mul.input[1]), (mul.input[1], mul.input[0])):
            clip = producer.get(other)
            if clip is None or clip.op_type != "Clip" or not only_use(clip):
                continue
            if attrs(clip).get("min") != 0.0 or attrs(clip).get("max") != 6.0:
                continue
            add = producer.get(clip.input[0])
            if add is None or add.op_type != "Add" or not only_use(add):
                continue
            if x not in add.input:
                continue
            three = add.input[1] if add.input[0] == x else add.input[0]
            if not is_scalar(three, 3.0):
                continue
            dropped |= {add.name, clip.name, mul.name}
            replaced[div.name] = helper.make_node("HardSwish", [x], [div.output[0]], name=div.name + ".hardswish")
            break
    nodes = [replaced.get(n.name, n) for n in g.node if n.name not in dropped]
    del g.node[:]
    g.node.extend(nodes)
    produced = {o for n in g.node for o in n.output}
    kept = [vi for vi in g.value_info if vi.name in produced]
    del g.value_info[:]
    g.value_info.extend(kept)
    used = {i for n in g.node for i in n.input}
    inits = [i for i in g.initializer if i.name in used]
    del g.initializer[:]
    g.initializer.extend(inits)
    return len(replaced)


def fix(model, width):
    g = model.graph
    set_shape(g.input[0], [1, 3, 48, width])
    # Drop the stale inferred shapes and the dynamic output shape, then infer from the fixed input.
    del g.value_info[:]
    g.output[0].type.tensor_type.ClearField("shape")
    # Shape inference stops at each Reshape whose target comes from a Shape sub-graph, so
    # infer, fold and infer again until nothing more folds.
    while True:
        model = shape_inference.infer_shapes(model)
        g = model.graph
        if not fold_once(g):
            break
        del g.value_info[:]
    expand_constants(g)
    del g.value_info[:]
    set_shape(g.output[0], [1, width // 8, CLASSES])
    model = shape_inference.infer_shapes(model)
    onnx.checker.check_model(model)
    if hard_swish(model.graph) == 0:
        raise SystemExit("fix_rec_model.py: no hard swish found; is this PP-OCRv4's recognition model?")
    return model


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 3):
        raise SystemExit(__doc__)
    width = int(args[2]) if len(args) == 3 else 320
    if width <= 0 or width % 8:
        raise SystemExit(f"fix_rec_model.py: the width must be a positive multiple of 8, not {width}")
    reference = rec_model_check.load_reference()
    if str(width) not in reference["widths"]:
        raise SystemExit(f"fix_rec_model.py: no reference output is stored for width {width}, so it cannot be checked")
    model = fix(onnx.load(args[0]), width)
    onnx.save(model, args[1])
    try:
        worst = rec_model_check.verify(args[1], width, reference)
    except ImportError:
        os.remove(args[1])
        raise SystemExit("fix_rec_model.py: checking the rewritten model needs OpenCV's Python module (python3-opencv)")
    except ValueError as e:
        os.remove(args[1])
        raise SystemExit(f"fix_rec_model.py: the rewritten model for width {width} does not read as the original: {e}")
    print(f"{args[1]}: {len(model.graph.node)} nodes, input 1x3x48x{width}, matches the original (within {worst:.1e})")


if __name__ == "__main__":
    main()

"""Checks a rewritten PP-OCRv4 recognition model against outputs stored from the original model.

fix_rec_model.py rewrites the published graph by hand (folded shape arithmetic, broadcast constants,
fused hard swish); a slip in any of these still gives a graph that loads and runs, only reading
wrongly. So each rewritten graph reads a fixed picture of a text line with OpenCV's DNN module, as
the extraction helper does, and its output is compared with rec_model_reference.json, the original
model's output for the same picture computed once with ONNX Runtime (make_rec_reference.py remakes
it). Needs numpy and Debian's python3-opencv.

The picture is drawn here in integer arithmetic and a legacy seeded generator, so it is the same
bytes on every machine; the reference stores its SHA-256 to tell a changed picture from a wrong
model.
"""
import hashlib
import json
import os

import numpy as np

HEIGHT = 48  # the model's input height
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rec_model_reference.json")
TOP = 5  # the classes stored for each step, most probable first

# The largest difference allowed between a stored probability and the rewritten model's. OpenCV's
# layers and ONNX Runtime's differ by float rounding only, at most 7.5e-5 over all classes of these
# pictures; the wrong rewrites tried (a LayerNorm weight broadcast over the wrong axis, two reshape
# sizes swapped, one hard swish lost) move some probability by 0.06 to 0.5.
TOLERANCE = 1e-3

# Glyphs built from horizontal and vertical strokes, as rectangles (left, top, right, bottom) in a
# 20 x 20 grid over the glyph's box: characters the model knows, drawn without a font.
GLYPHS = {
    "一": [(0, 9, 20, 11)],
    "二": [(2, 4, 18, 6), (0, 14, 20, 16)],
    "三": [(2, 2, 18, 4), (3, 9, 17, 11), (0, 16, 20, 18)],
    "十": [(0, 9, 20, 11), (9, 0, 11, 20)],
    "口": [(2, 2, 4, 19), (16, 2, 18, 19), (2, 2, 18, 4), (2, 16, 18, 18)],
    "日": [(4, 1, 6, 19), (14, 1, 16, 19), (4, 1, 16, 3), (4, 9, 16, 11), (4, 17, 16, 19)],
    "田": [(2, 2, 4, 19), (16, 2, 18, 19), (2, 2, 18, 4), (2, 16, 18, 18), (9, 2, 11, 18), (2, 9, 18, 11)],
    "王": [(2, 2, 18, 4), (3, 9, 17, 11), (0, 17, 20, 19), (9, 2, 11, 18)],
    "工": [(2, 2, 18, 4), (9, 2, 11, 18), (0, 16, 20, 18)],
    "土": [(3, 7, 17, 9), (9, 1, 11, 18), (0, 17, 20, 19)],
    "干": [(2, 2, 18, 4), (0, 9, 20, 11), (9, 2, 11, 20)],
    "川": [(3, 1, 5, 18), (9, 2, 11, 17), (15, 1, 17, 19)],
    "目": [(4, 1, 6, 19), (14, 1, 16, 19), (4, 1, 16, 3), (4, 6, 16, 8), (4, 12, 16, 14), (4, 17, 16, 19)],
}

SUB = 4  # drawn at four times the size, then averaged: grey edges as a scan has
PITCH = 40  # pixels from one character to the next
GLYPH = 32  # the glyph box's side in pixels
TOP_ROW = 8  # the glyph box's top row


def line_picture(width):
    """The fixed picture of a text line for a model WIDTH pixels wide: grey levels, HEIGHT x used.

    Dark characters on a light, slightly noisy ground, filling about nine tenths of the width as a
    line that the extraction helper sends to this model does; the helper pads the rest with 0.
    """
    rng = np.random.RandomState(width)  # the legacy generator's stream never changes
    names = sorted(GLYPHS)
    count = (width * 9 // 10) // PITCH
    text = [names[i] for i in rng.randint(0, len(names), size=count)]
    used = count * PITCH
    ink = np.zeros((HEIGHT * SUB, used * SUB), dtype=np.int64)
    for k, ch in enumerate(text):
        left = (k * PITCH + (PITCH - GLYPH) // 2) * SUB
        top = TOP_ROW * SUB
        for x0, y0, x1, y1 in GLYPHS[ch]:
            s = GLYPH * SUB // 20
            ink[top + y0 * s : top + y1 * s, left + x0 * s : left + x1 * s] = 1
    cover = ink.reshape(HEIGHT, SUB, used, SUB).sum(axis=(1, 3))  # 0 .. SUB * SUB
    grey = 235 - (cover * 205 + SUB * SUB // 2) // (SUB * SUB)  # ground 235, ink 30
    grey = grey + rng.randint(-12, 13, size=grey.shape)
    return np.clip(grey, 0, 255).astype(np.uint8), "".join(text)


def model_input(width):
    """The model's input for WIDTH: the line's grey levels mapped to [-1, 1] in all three channels,
    0 beyond the line, as the extraction helper makes it."""
    grey, _ = line_picture(width)
    x = np.zeros((1, 3, HEIGHT, width), dtype=np.float32)
    x[0, :, :, : grey.shape[1]] = grey.astype(np.float32) * np.float32(2.0 / 255.0) - np.float32(1.0)
    return x


def input_sha256(x):
    return hashlib.sha256(np.ascontiguousarray(x, dtype="<f4").tobytes()).hexdigest()


def collapse(classes):
    """CTC decoding: repeats merged, then blanks (class 0) dropped."""
    out, previous = [], None
    for c in classes:
        if c != previous and c != 0:
            out.append(c)
        previous = c
    return out


def summarise(prob):
    """What the reference keeps of an output [1, steps, classes]: each step's most probable classes
    and their probabilities."""
    p = prob[0]
    order = np.argsort(-p, axis=1, kind="stable")[:, :TOP]
    return {
        "classes": order.tolist(),
        "probabilities": [[round(float(p[t, c]), 6) for c in row] for t, row in enumerate(order)],
    }


def compare(prob, ref):
    """The differences between an output [1, steps, classes] and one width's reference, as
    sentences (empty when it matches), and the largest probability difference."""
    problems = []
    p = prob[0]
    classes = np.array(ref["classes"])
    probabilities = np.array(ref["probabilities"])
    if p.shape != (classes.shape[0], ref["class_count"]):
        return [f"the output is {list(prob.shape)}, the original's [1, {classes.shape[0]}, {ref['class_count']}]"], None
    best = p.argmax(axis=1)
    wrong = np.nonzero(best != classes[:, 0])[0]
    if wrong.size:
        t = int(wrong[0])
        problems.append(
            f"{wrong.size} of {len(best)} steps read another class (first at step {t}: {int(best[t])}"
            f" at {p[t, best[t]]:.4f}, the original {int(classes[t, 0])} at {probabilities[t, 0]:.4f})"
        )
    if collapse(best.tolist()) != collapse(classes[:, 0].tolist()):
        problems.append("the decoded text differs from the original's")
    diff = np.abs(np.take_along_axis(p, classes, axis=1) - probabilities)
    worst = float(diff.max())
    if worst > TOLERANCE:
        t, k = np.unravel_index(int(diff.argmax()), diff.shape)
        problems.append(
            f"probabilities differ by up to {worst:.4f} (allowed {TOLERANCE}; step {t}, class {int(classes[t, k])}:"
            f" {p[t, classes[t, k]]:.4f}, the original {probabilities[t, k]:.4f})"
        )
    return problems, worst


def load_reference():
    with open(REFERENCE, encoding="utf-8") as f:
        return json.load(f)


def run_opencv(model, x):
    """The output of MODEL (a path, or the serialised model as bytes) for input X with OpenCV's
    DNN module; ValueError when OpenCV cannot load or run it."""
    import cv2

    try:
        if isinstance(model, (bytes, bytearray)):
            net = cv2.dnn.readNetFromONNX(np.frombuffer(model, dtype=np.uint8))
        else:
            net = cv2.dnn.readNetFromONNX(model)
        net.setInput(x)
        return net.forward()
    except cv2.error as e:
        reason = " ".join(line.lstrip("> ").strip() for line in (e.err or str(e)).splitlines() if line.strip("> "))
        raise ValueError(f"OpenCV cannot run it: {reason}") from None


def verify(model, width, reference=None):
    """Runs the fixed input for WIDTH through MODEL with OpenCV and compares the output with the
    stored reference. Returns the largest probability difference; raises ValueError with the
    reasons when the output does not match."""
    reference = reference or load_reference()
    ref = reference["widths"].get(str(width))
    if ref is None:
        raise ValueError(f"no reference output is stored for width {width} (make_rec_reference.py makes one)")
    x = model_input(width)
    if input_sha256(x) != ref["input_sha256"]:
        raise ValueError("the fixed input is not the picture the reference was made from")
    problems, worst = compare(run_opencv(model, x), ref)
    if problems:
        raise ValueError("; ".join(problems))
    return worst

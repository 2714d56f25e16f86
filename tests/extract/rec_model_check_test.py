#!/usr/bin/python3
"""The check of the rewritten line recognition models against the original's stored output: the
installed models pass it, and models rewritten wrongly in the ways a rewrite can go wrong fail it.

Usage: rec_model_check_test.py SCRIPTS_DIR MODEL_DIR
Exits with 77 (skipped) when MODEL_DIR lacks the models or OpenCV's Python module is missing.
"""
import importlib.util
import os
import sys
import unittest

import numpy as np
import onnx
from onnx import numpy_helper

SCRIPTS, MODELS = sys.argv[1:3] if len(sys.argv) >= 3 else ("", "")
sys.path.insert(0, SCRIPTS)
WIDTHS = (320, 640, 960, 1280)


def model_path(width):
    return os.path.join(MODELS, f"rec_{width}.onnx")


def layer_norm_weight_along_time(g):
    """A LayerNorm weight broadcast over the time steps instead of the channels."""
    for i in g.initializer:
        if i.name.startswith("layer_norm_") and ".w_0.full" in i.name:
            full = numpy_helper.to_array(i)
            v = full[0, 0]
            steps = full.shape[1]
            wrong = np.broadcast_to(v[np.arange(steps) % v.size].reshape(1, steps, 1), full.shape)
            i.CopyFrom(numpy_helper.from_array(np.ascontiguousarray(wrong), i.name))
            return


def reshape_sizes_swapped(g):
    """An attention block's reshape target with the head size and the head count swapped."""
    for i in g.initializer:
        t = numpy_helper.to_array(i)
        if i.name.endswith(".explicit") and t.size == 5:
            t = t[[0, 1, 2, 4, 3]]
            i.CopyFrom(numpy_helper.from_array(np.ascontiguousarray(t), i.name))
            return


def hard_swish_dropped(g):
    """One fused hard swish that lost its operation (x passed on unchanged)."""
    for n in g.node:
        if n.op_type == "HardSwish":
            n.op_type = "Identity"
            return


class RecModelCheck(unittest.TestCase):
    def test_installed_models_match_the_original(self):
        import rec_model_check as check

        for width in WIDTHS:
            with self.subTest(width=width):
                self.assertLess(check.verify(model_path(width), width), check.TOLERANCE)

    def test_wrong_rewrites_fail(self):
        import rec_model_check as check

        for mutate in (layer_norm_weight_along_time, reshape_sizes_swapped, hard_swish_dropped):
            with self.subTest(mutate.__name__):
                model = onnx.load(model_path(320))
                before = model.SerializeToString()
                mutate(model.graph)
                changed = model.SerializeToString()
                self.assertNotEqual(before, changed)
                with self.assertRaises(ValueError):
                    check.verify(changed, 320)

    def test_other_widths_have_no_reference(self):
        import rec_model_check as check

        with self.assertRaisesRegex(ValueError, "no reference"):
            check.verify(model_path(320), 400)


if __name__ == "__main__":
    if importlib.util.find_spec("cv2") is None:
        print("skipped: OpenCV's Python module (python3-opencv) is not installed")
        sys.exit(77)
    if not all(os.path.isfile(model_path(w)) for w in WIDTHS):
        print(f"skipped: the line recognition models are not in '{MODELS}'")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1])

# Small ONNX models for the image task tests, built with onnx.helper:
#   onnx_models.py <folder> [name...]
# writes <folder>/<name>.onnx for each name (all of them without names).
# Every model takes one float input "image" of shape [1, 3, H, W] unless its
# name says otherwise; R below is the first of the three planes.
import math
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper, save_model

OPSET = 13
MATTE_SIDE = 1024
DEPTH_SIDE = 518
# Affine factors the tests compute their expected values with.
MATTE_A, MATTE_B = 0.75, 0.25
LOGIT_A, LOGIT_B = 3.0, -0.5
DEPTH_A, DEPTH_B = 2.0, 1.0
# Depth pixels (row, column) whose output is not a number.
DEPTH_NAN = [(10, 20), (300, 400)]


def image_input(dims):
    return helper.make_tensor_value_info("image", TensorProto.FLOAT, dims)


def output(name, dims):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, dims)


def scalar(name, value):
    return numpy_helper.from_array(np.array([value], dtype=np.float32), name)


def ints(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def red_plane():
    # R = image[:, 0:1]
    return (
        [helper.make_node("Slice", ["image", "r_from", "r_to", "r_axis"], ["r"])],
        [ints("r_from", [0]), ints("r_to", [1]), ints("r_axis", [1])],
    )


def model(nodes, inputs, outputs, initializers):
    graph = helper.make_graph(nodes, "qn-test", inputs, outputs, initializers)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="qn-tests")
    m.ir_version = 7
    return m


def affine_matte(a, b, sigmoid):
    nodes, init = red_plane()
    nodes += [helper.make_node("Mul", ["r", "a"], ["ra"]), helper.make_node("Add", ["ra", "b"], ["affine"])]
    init += [scalar("a", a), scalar("b", b)]
    last = "affine"
    if sigmoid:
        nodes.append(helper.make_node("Sigmoid", ["affine"], ["matte"]))
        last = "matte"
    else:
        nodes.append(helper.make_node("Identity", ["affine"], ["matte"]))
    side = MATTE_SIDE
    return model(nodes, [image_input([1, 3, side, side])], [output("matte", [1, 1, side, side])], init)


def depth_affine():
    # depth = a * R + B, B zero but for the pixels of DEPTH_NAN.
    nodes, init = red_plane()
    side = DEPTH_SIDE
    offset = np.zeros((1, 1, side, side), dtype=np.float32)
    for row, col in DEPTH_NAN:
        offset[0, 0, row, col] = math.nan
    nodes += [
        helper.make_node("Mul", ["r", "a"], ["ra"]),
        helper.make_node("Add", ["ra", "b"], ["rab"]),
        helper.make_node("Add", ["rab", "offset"], ["plane"]),
        helper.make_node("Squeeze", ["plane", "squeeze_axes"], ["depth"]),
    ]
    init += [scalar("a", DEPTH_A), scalar("b", DEPTH_B), numpy_helper.from_array(offset, "offset"),
             ints("squeeze_axes", [1])]
    return model(nodes, [image_input([1, 3, side, side])], [output("depth", [1, side, side])], init)


def nearest(scale, dims):
    # Each output pixel (r, c) is the input pixel (r // scale, c // scale).
    nodes = [helper.make_node("Resize", ["image", "", "scales"], ["big"], mode="nearest",
                              coordinate_transformation_mode="asymmetric", nearest_mode="floor")]
    init = [numpy_helper.from_array(np.array([1, 1, scale, scale], dtype=np.float32), "scales")]
    return model(nodes, [image_input(dims)], [output("big", [1, 3, None, None])], init)


def zero_sized():
    # The first plane's slice of no planes: shape [1, 0, S, S].
    side = MATTE_SIDE
    nodes = [helper.make_node("Slice", ["image", "from", "to", "axis"], ["empty"])]
    init = [ints("from", [0]), ints("to", [0]), ints("axis", [1])]
    return model(nodes, [image_input([1, 3, None, None])], [output("empty", [1, 0, None, None])], init)


def wrong_rank():
    side = MATTE_SIDE
    nodes = [helper.make_node("Identity", ["image"], ["same"])]
    return model(nodes, [image_input([3, side, side])], [output("same", [3, side, side])], [])


def no_input():
    value = numpy_helper.from_array(np.zeros((1, 1, 4, 4), dtype=np.float32), "value")
    nodes = [helper.make_node("Constant", [], ["fixed"], value=value)]
    return model(nodes, [], [output("fixed", [1, 1, 4, 4])], [])


MODELS = {
    "matte-sigmoid": lambda: affine_matte(MATTE_A, MATTE_B, True),
    "matte-logits": lambda: affine_matte(LOGIT_A, LOGIT_B, False),
    "depth-affine": depth_affine,
    "upscale-x4": lambda: nearest(4, [1, 3, "height", "width"]),
    "upscale-x4-t64": lambda: nearest(4, [1, 3, 64, 64]),
    "upscale-x2": lambda: nearest(2, [1, 3, "height", "width"]),
    "zero-sized": zero_sized,
    "wrong-rank": wrong_rank,
    "no-input": no_input,
}


def main():
    folder = sys.argv[1]
    names = sys.argv[2:] or list(MODELS)
    os.makedirs(folder, exist_ok=True)
    for name in names:
        save_model(MODELS[name](), os.path.join(folder, name + ".onnx"))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes tiny ONNX models with the input and output contracts of the program's two networks, for tests.

separation_identity_drums.onnx : float [1,2,343980] -> float [1,4,2,343980], the input in Drums, zeros elsewhere
separation_scaled_sources.onnx : same shapes, source s gets the input times (1, 0.5, 0.25, 0.125)[s]
separation_two_inputs.onnx     : "mix" and "extra" float [1,2,343980] -> [1,4,2,343980], (mix + extra) in Drums
separation_short_output.onnx   : float [1,2,343980] -> float [1,4,2,1000], the first 1000 input samples in Drums
beat_tracker_band_energy.onnx  : "input_spectrogram" float [1,F,128] -> "beat", "downbeat" float [1,F];
                                 beat = 10 * mean(mel bins 0..15) - 5, downbeat = 10 * mean(mel bins 16..31) - 5
beat_tracker_short_downbeat.onnx : the same with "downbeat" one frame short, [1,F-1]
smoke_matmul.onnx              : "x" float [1,4] -> "y" = relu(x @ W + b)
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SEGMENT = 343980
OPSET = [helper.make_opsetid("", 13)]


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="tx5-contract-models")
    model.ir_version = 8
    onnx.checker.check_model(model)
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def separation(path, scales):
    inp = helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, SEGMENT])
    out = helper.make_tensor_value_info("sources", TensorProto.FLOAT, [1, 4, 2, SEGMENT])
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    scale = numpy_helper.from_array(np.array(scales, dtype=np.float32).reshape(1, 4, 1, 1), "scale")
    nodes = [
        helper.make_node("Unsqueeze", ["mix", "axes"], ["mix4"]),
        helper.make_node("Mul", ["mix4", "scale"], ["sources"]),
    ]
    save(helper.make_graph(nodes, "separation", [inp], [out], [axes, scale]), path)


def separation_two_inputs(path):
    mix = helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, SEGMENT])
    extra = helper.make_tensor_value_info("extra", TensorProto.FLOAT, [1, 2, SEGMENT])
    out = helper.make_tensor_value_info("sources", TensorProto.FLOAT, [1, 4, 2, SEGMENT])
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    scale = numpy_helper.from_array(np.array([1, 0, 0, 0], dtype=np.float32).reshape(1, 4, 1, 1), "scale")
    nodes = [
        helper.make_node("Add", ["mix", "extra"], ["sum"]),
        helper.make_node("Unsqueeze", ["sum", "axes"], ["sum4"]),
        helper.make_node("Mul", ["sum4", "scale"], ["sources"]),
    ]
    save(helper.make_graph(nodes, "separation_two_inputs", [mix, extra], [out], [axes, scale]), path)


def separation_short_output(path):
    inp = helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, SEGMENT])
    out = helper.make_tensor_value_info("sources", TensorProto.FLOAT, [1, 4, 2, 1000])
    init = [
        numpy_helper.from_array(np.array([1], dtype=np.int64), "axes"),
        numpy_helper.from_array(np.array([1, 0, 0, 0], dtype=np.float32).reshape(1, 4, 1, 1), "scale"),
        numpy_helper.from_array(np.array([0], dtype=np.int64), "start"),
        numpy_helper.from_array(np.array([1000], dtype=np.int64), "end"),
        numpy_helper.from_array(np.array([3], dtype=np.int64), "axis"),
    ]
    nodes = [
        helper.make_node("Unsqueeze", ["mix", "axes"], ["mix4"]),
        helper.make_node("Mul", ["mix4", "scale"], ["full"]),
        helper.make_node("Slice", ["full", "start", "end", "axis"], ["sources"]),
    ]
    save(helper.make_graph(nodes, "separation_short_output", [inp], [out], init), path)


def beat_tracker(path, short_downbeat=False):
    inp = helper.make_tensor_value_info("input_spectrogram", TensorProto.FLOAT, [1, "F", 128])
    beat = helper.make_tensor_value_info("beat", TensorProto.FLOAT, [1, "F"])
    downbeat = helper.make_tensor_value_info("downbeat", TensorProto.FLOAT, [1, "G" if short_downbeat else "F"])
    init = [
        numpy_helper.from_array(np.array([0], dtype=np.int64), "beat_start"),
        numpy_helper.from_array(np.array([16], dtype=np.int64), "beat_end"),
        numpy_helper.from_array(np.array([16], dtype=np.int64), "down_start"),
        numpy_helper.from_array(np.array([32], dtype=np.int64), "down_end"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "axis"),
        numpy_helper.from_array(np.array(10.0, dtype=np.float32), "gain"),
        numpy_helper.from_array(np.array(5.0, dtype=np.float32), "offset"),
    ]
    nodes = []
    for name, start, end in (("beat", "beat_start", "beat_end"), ("downbeat", "down_start", "down_end")):
        result = name + "_full" if short_downbeat and name == "downbeat" else name
        nodes += [
            helper.make_node("Slice", ["input_spectrogram", start, end, "axis"], [name + "_band"]),
            helper.make_node("ReduceMean", [name + "_band"], [name + "_mean"], axes=[2], keepdims=0),
            helper.make_node("Mul", [name + "_mean", "gain"], [name + "_scaled"]),
            helper.make_node("Sub", [name + "_scaled", "offset"], [result]),
        ]
    if short_downbeat:
        init += [
            numpy_helper.from_array(np.array([0], dtype=np.int64), "short_start"),
            numpy_helper.from_array(np.array([-1], dtype=np.int64), "short_end"),
            numpy_helper.from_array(np.array([1], dtype=np.int64), "frame_axis"),
        ]
        nodes.append(helper.make_node("Slice", ["downbeat_full", "short_start", "short_end", "frame_axis"], ["downbeat"]))
    save(helper.make_graph(nodes, "beat_tracker", [inp], [beat, downbeat], init), path)


def smoke(path):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 4])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 3])
    w = numpy_helper.from_array(np.arange(12, dtype=np.float32).reshape(4, 3) - 6.0, "W")
    b = numpy_helper.from_array(np.array([0.5, -100.0, 1.0], dtype=np.float32), "b")
    nodes = [
        helper.make_node("MatMul", ["x", "W"], ["xw"]),
        helper.make_node("Add", ["xw", "b"], ["pre"]),
        helper.make_node("Relu", ["pre"], ["y"]),
    ]
    save(helper.make_graph(nodes, "smoke", [x], [y], [w, b]), path)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "test_models"
    os.makedirs(out_dir, exist_ok=True)
    separation(os.path.join(out_dir, "separation_identity_drums.onnx"), [1.0, 0.0, 0.0, 0.0])
    separation(os.path.join(out_dir, "separation_scaled_sources.onnx"), [1.0, 0.5, 0.25, 0.125])
    separation_two_inputs(os.path.join(out_dir, "separation_two_inputs.onnx"))
    separation_short_output(os.path.join(out_dir, "separation_short_output.onnx"))
    beat_tracker(os.path.join(out_dir, "beat_tracker_band_energy.onnx"))
    beat_tracker(os.path.join(out_dir, "beat_tracker_short_downbeat.onnx"), short_downbeat=True)
    smoke(os.path.join(out_dir, "smoke_matmul.onnx"))


if __name__ == "__main__":
    main()

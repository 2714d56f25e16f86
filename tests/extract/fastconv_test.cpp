// The line model's convolutions through oneDNN against OpenCV's own, on small
// networks built here: the shapes the model has (pointwise, depthwise 3 × 3
// and 5 × 5, strides of 2 across or down, padding, no bias) and the activations
// OpenCV fuses into a convolution, among them two scalings in a row and a
// scaling on either side of a hard swish, which oneDNN 2.6 computes wrongly
// when given as its own post-ops, and one it has none for (tanh).

#include "extract/fastconv.h"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    int inputs, outputs, kernel, group, strideH, strideW, pad;
    bool bias;
    std::vector<std::string> activations; // scale, shift, hardswish, relu, sigmoid, tanh
};

const std::vector<Case> cases = {
    {"pointwise", 16, 32, 1, 1, 1, 1, 0, true, {}},
    {"pointwise, scaled and shifted", 24, 40, 1, 1, 1, 1, 0, true, {"scale", "shift"}},
    {"depthwise 3x3",
     32,
     32,
     3,
     32,
     1,
     1,
     1,
     true,
     {"scale", "shift", "hardswish", "scale", "shift"}},
    {"depthwise 5x5, stride down", 48, 48, 5, 48, 2, 1, 2, true, {"hardswish"}},
    {"depthwise 5x5, stride across", 48, 48, 5, 48, 1, 2, 2, true, {"relu"}},
    {"first layer, stride 2, no bias", 3, 16, 3, 1, 2, 2, 1, false, {"sigmoid"}},
    {"grouped, then an activation oneDNN lacks", 8, 16, 3, 2, 1, 1, 1, true, {"scale", "tanh"}},
};

cv::dnn::Net network(const Case& c) {
    cv::RNG rng(7);
    cv::dnn::LayerParams conv;
    conv.set("kernel_h", c.kernel);
    conv.set("kernel_w", c.kernel);
    conv.set("stride_h", c.strideH);
    conv.set("stride_w", c.strideW);
    conv.set("pad_h", c.pad);
    conv.set("pad_w", c.pad);
    conv.set("num_output", c.outputs);
    conv.set("group", c.group);
    conv.set("bias_term", c.bias);
    cv::Mat weights(std::vector<int>{c.outputs, c.inputs / c.group, c.kernel, c.kernel}, CV_32F);
    rng.fill(weights, cv::RNG::UNIFORM, -0.5, 0.5);
    conv.blobs.push_back(weights);
    if (c.bias) {
        cv::Mat bias(1, c.outputs, CV_32F);
        rng.fill(bias, cv::RNG::UNIFORM, -0.5, 0.5);
        conv.blobs.push_back(bias);
    }
    cv::dnn::Net net;
    net.addLayerToPrev("conv", "Convolution", conv);
    int n = 0;
    for (const std::string& a : c.activations) {
        cv::dnn::LayerParams p;
        std::string type;
        if (a == "scale") {
            type = "Power";
            p.set("scale", 1.5f + static_cast<float>(n));
        } else if (a == "shift") {
            type = "Power";
            p.set("shift", 0.25f - static_cast<float>(n));
        } else {
            type = a == "hardswish" ? "HardSwish"
                   : a == "relu"    ? "ReLU"
                   : a == "sigmoid" ? "Sigmoid"
                                    : "TanH";
        }
        net.addLayerToPrev(a + std::to_string(n++), type, p);
    }
    return net;
}

cv::Mat input(const Case& c) {
    cv::Mat x(std::vector<int>{1, c.inputs, 12, 40}, CV_32F);
    cv::RNG(11).fill(x, cv::RNG::UNIFORM, -2.0, 2.0);
    return x;
}

cv::Mat run(cv::dnn::Net& net, const Case& c) {
    net.setInput(input(c));
    return net.forward().clone();
}

TEST(OneDnnConvolution, ComputesWhatOpenCvComputes) {
    // OpenCV's own results first: the convolutions built from now on are oneDNN's.
    std::vector<cv::Mat> expected;
    for (const Case& c : cases) {
        cv::dnn::Net net = network(c);
        expected.push_back(run(net, c));
    }
    quillora::extract::helper::useOneDnnConvolutions();
    quillora::extract::helper::useOneDnnConvolutions(); // a second call changes nothing
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cv::dnn::Net net = network(cases[i]);
        const cv::Mat got = run(net, cases[i]);
        EXPECT_TRUE(net.getLayer("conv").dynamicCast<cv::dnn::ConvolutionLayer>().empty())
            << "OpenCV's own convolution was built";
        ASSERT_EQ(got.size, expected[i].size);
        EXPECT_LE(cv::norm(got, expected[i], cv::NORM_INF),
                  1e-4 * (1 + cv::norm(expected[i], cv::NORM_INF)));
        // Run again: the primitive built for the first run is reused.
        EXPECT_LE(cv::norm(run(net, cases[i]), got, cv::NORM_INF), 0.0);
    }
}

} // namespace

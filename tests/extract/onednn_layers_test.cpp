// The line model's layers through oneDNN against OpenCV's own, on small
// networks built here. Convolutions: the shapes the model has (pointwise,
// depthwise 3 × 3 and 5 × 5, strides of 2 across or down, padding, no bias) and
// the activations OpenCV fuses into a convolution, among them two scalings in
// a row and a scaling on either side of a hard swish, which oneDNN 2.6 computes
// wrongly when given as its own post-ops, and one it has none for (tanh).
// Fully connected layers with and without bias on rows of a 3-D input, and
// softmax along the middle and the last axis. Convolutions chained to pass
// their results on in oneDNN's layout: in a row, and where a result is also
// read by another layer, which needs it in OpenCV's.

#include "extract/onednn_layers.h"

#include <cstdint>
#include <functional>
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

cv::Mat filled(const std::vector<int>& shape, int seed) {
    cv::Mat x(shape, CV_32F);
    cv::RNG(static_cast<std::uint64_t>(seed)).fill(x, cv::RNG::UNIFORM, -2.0, 2.0);
    return x;
}

cv::dnn::Net innerProduct(bool bias) {
    cv::dnn::LayerParams p;
    p.set("num_output", 30);
    p.set("bias_term", bias);
    p.set("axis", 2);
    p.blobs.push_back(filled({30, 20}, 3));
    if (bias)
        p.blobs.push_back(filled({1, 30}, 4));
    cv::dnn::Net net;
    net.addLayerToPrev("layer", "InnerProduct", p);
    return net;
}

cv::dnn::Net softmax(int axis) {
    cv::dnn::LayerParams p;
    p.set("axis", axis);
    cv::dnn::Net net;
    net.addLayerToPrev("layer", "Softmax", p);
    return net;
}

// Convolutions 16 → 32 → 32 → 16 channels (3 × 3, 1 × 1, 3 × 3 depthwise
// after a scaling, 1 × 1); with `branch`, the first one's output is also added
// to the second's.
cv::dnn::Net convolutions(bool branch) {
    const auto conv = [](int inputs, int outputs, int kernel, int group, int seed) {
        cv::dnn::LayerParams p;
        p.set("kernel_size", kernel);
        p.set("pad", kernel / 2);
        p.set("num_output", outputs);
        p.set("group", group);
        p.set("bias_term", true);
        p.blobs.push_back(filled({outputs, inputs / group, kernel, kernel}, seed));
        p.blobs.push_back(filled({1, outputs}, seed + 1));
        return p;
    };
    cv::dnn::LayerParams p1 = conv(16, 32, 3, 1, 20), p2 = conv(32, 32, 1, 1, 22),
                         p3 = conv(32, 32, 3, 32, 24), p4 = conv(32, 16, 1, 1, 26);
    cv::dnn::Net net;
    const int first = net.addLayerToPrev("conv", "Convolution", p1);
    const int second = net.addLayerToPrev("second", "Convolution", p2);
    if (branch) {
        cv::dnn::LayerParams sum;
        const int add = net.addLayer("sum", "Eltwise", sum);
        net.connect(second, 0, add, 0);
        net.connect(first, 0, add, 1);
    }
    cv::dnn::LayerParams scale;
    scale.set("scale", 0.5f);
    net.addLayerToPrev("scale", "Power", scale);
    net.addLayerToPrev("third", "Convolution", p3);
    net.addLayerToPrev("fourth", "Convolution", p4);
    return net;
}

// A network, its input's shape, and whether its layer named "layer" or "conv"
// is OpenCV's own.
struct Network {
    std::string name;
    std::function<cv::dnn::Net()> make;
    std::vector<int> input;
    std::function<bool(cv::dnn::Net&)> openCvsOwn;
};

std::vector<Network> networks() {
    std::vector<Network> all;
    for (const Case& c : cases)
        all.push_back(
            {c.name,
             [c] { return network(c); },
             {1, c.inputs, 12, 40},
             [](cv::dnn::Net& n) {
                 return !n.getLayer("conv").dynamicCast<cv::dnn::ConvolutionLayer>().empty();
             }});
    const auto ownInnerProduct = [](cv::dnn::Net& n) {
        return !n.getLayer("layer").dynamicCast<cv::dnn::InnerProductLayer>().empty();
    };
    const auto ownSoftmax = [](cv::dnn::Net& n) {
        return !n.getLayer("layer").dynamicCast<cv::dnn::SoftmaxLayer>().empty();
    };
    all.push_back(
        {"fully connected", [] { return innerProduct(true); }, {2, 3, 20}, ownInnerProduct});
    all.push_back({"fully connected, no bias",
                   [] { return innerProduct(false); },
                   {2, 3, 20},
                   ownInnerProduct});
    const auto ownConvolution = [](cv::dnn::Net& n) {
        return !n.getLayer("conv").dynamicCast<cv::dnn::ConvolutionLayer>().empty();
    };
    all.push_back({"convolutions in a row",
                   [] { return convolutions(false); },
                   {1, 16, 10, 24},
                   ownConvolution});
    all.push_back({"convolutions, a result read twice",
                   [] { return convolutions(true); },
                   {1, 16, 10, 24},
                   ownConvolution});
    all.push_back({"softmax, middle axis", [] { return softmax(1); }, {2, 50, 3}, ownSoftmax});
    all.push_back({"softmax, last axis", [] { return softmax(-1); }, {4, 3, 700}, ownSoftmax});
    return all;
}

cv::Mat run(cv::dnn::Net& net, const Network& n) {
    net.setInput(filled(n.input, 11));
    return net.forward().clone();
}

TEST(OneDnnLayers, ComputeWhatOpenCvComputes) {
    // OpenCV's own results first: the layers built from now on are oneDNN's.
    const std::vector<Network> all = networks();
    std::vector<cv::Mat> expected;
    for (const Network& n : all) {
        cv::dnn::Net net = n.make();
        expected.push_back(run(net, n));
        ASSERT_TRUE(n.openCvsOwn(net)) << n.name;
    }
    quillora::extract::helper::useOneDnnLayers();
    quillora::extract::helper::useOneDnnLayers(); // a second call changes nothing
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        cv::dnn::Net net = all[i].make();
        const cv::Mat got = run(net, all[i]);
        EXPECT_FALSE(all[i].openCvsOwn(net)) << "OpenCV's own layer was built";
        ASSERT_EQ(got.size, expected[i].size);
        EXPECT_LE(cv::norm(got, expected[i], cv::NORM_INF),
                  1e-4 * (1 + cv::norm(expected[i], cv::NORM_INF)));
        // Run again: what was built for the first run is reused.
        EXPECT_LE(cv::norm(run(net, all[i]), got, cv::NORM_INF), 0.0);
        // Chained, the convolutions give the same.
        quillora::extract::helper::chainConvolutions(net);
        EXPECT_LE(cv::norm(run(net, all[i]), got, cv::NORM_INF),
                  1e-6 * (1 + cv::norm(got, cv::NORM_INF)));
    }
}

} // namespace

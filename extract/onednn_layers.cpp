// OpenCV layers computed by oneDNN (see onednn_layers.h).
//
// Built against OpenCV 4.6.0 and oneDNN 2.6.3 (Debian 12). The layers replace
// OpenCV's through its layer factory and lean on its internals: the fusion of
// activations into convolutions (setActivation), the blobs holding weights
// and biases, and the order in which a network asks its layers for their
// shapes and outputs; none of it is a promised interface. Another version of
// either may change these, so extract/CMakeLists.txt refuses to configure with
// any other until this code has been checked against it (the layers' test
// compares them with OpenCV's own; QUILLORA_ONEDNN_LAYERS_CHECKED_AGAINST
// names the versions checked).

#include "extract/onednn_layers.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <omp.h>
#include <oneapi/dnnl/dnnl.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillora::extract::helper {

namespace {

dnnl::engine& cpu() {
    static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    return engine;
}

dnnl::stream& stream() {
    thread_local dnnl::stream s(cpu());
    return s;
}

// The number of channels in the blocks of oneDNN's fast convolutions on this
// processor (16 with AVX-512, 8 with AVX2), 0 when it has none.
// Blocks of another size send oneDNN to its reference code, a hundred times
// slower.
int channelBlock() {
    static const int block = [] {
        const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
        const auto has = [&](dnnl::cpu_isa i) {
            return (isa & static_cast<unsigned>(i)) == static_cast<unsigned>(i);
        };
        if (has(dnnl::cpu_isa::avx512_core))
            return 16;
        if (has(dnnl::cpu_isa::avx2))
            return 8;
        return 0;
    }();
    return block;
}

// The memory layout of NCHW data with its channels in those blocks.
dnnl::memory::format_tag blockedLayout() {
    return channelBlock() == 16 ? dnnl::memory::format_tag::aBcd16b
                                : dnnl::memory::format_tag::aBcd8b;
}

// The one input and the one output of a layer, continuous 32-bit floats.
struct InOut {
    cv::Mat in, out;
};

InOut oneInOneOut(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) {
    std::vector<cv::Mat> in, out;
    inputs.getMatVector(in);
    outputs.getMatVector(out);
    CV_Assert(in.size() == 1 && out.size() == 1 && in[0].type() == CV_32F && in[0].isContinuous() &&
              out[0].isContinuous());
    return {in[0], out[0]};
}

// Whether data of `channels` channels can be laid out in the blocks.
bool blockable(int channels) {
    return channelBlock() != 0 && channels % channelBlock() == 0;
}

// One thread, as for the rest of the page. oneDNN divides its work by
// OpenMP's thread count, so the count must be what a parallel region gets: with
// only OMP_THREAD_LIMIT=1 it divides by every core and computes one part.
void oneThread() {
    omp_set_num_threads(1);
}

// Runs `compute`, with oneDNN's errors as OpenCV's, which the network's
// callers catch.
template <typename F> void guarded(F&& compute) {
    try {
        compute();
    } catch (const dnnl::error& e) {
        CV_Error(cv::Error::StsError, std::string("oneDNN: ") + e.what());
    }
}

dnnl::memory::dims dims(const std::vector<std::size_t>& v, int minus = 0) {
    dnnl::memory::dims out;
    for (const std::size_t x : v)
        out.push_back(static_cast<dnnl::memory::dim>(x) - minus);
    return out;
}

// One activation step: its kind and its two parameters, as oneDNN's
// element-wise operations take them.
struct Step {
    dnnl::algorithm kind;
    float a = 0, b = 0;
};

// The activations OpenCV fused into a convolution as oneDNN's steps, from the
// first on as far as oneDNN has them: how many it takes, and the scaling and
// shift that lead them (alpha · x + beta), which go into the weights and the
// bias instead. Consecutive scalings and shifts become one. oneDNN 2.6's
// blocked convolutions compute two post-ops of the same kind in one
// convolution wrongly (they share their parameters), so a kind is never used
// twice.
struct Chain {
    std::size_t taken = 0;
    float alpha = 1, beta = 0;
    std::vector<Step> steps;
};

Chain chainOf(const std::vector<cv::Ptr<cv::dnn::ActivationLayer>>& activations) {
    Chain c;
    bool leading = true; // still in the scalings before any other activation
    bool linear = false;
    float alpha = 1, beta = 0;
    const auto append = [&](Step step) {
        if (std::any_of(c.steps.begin(), c.steps.end(),
                        [&](const Step& s) { return s.kind == step.kind; }))
            return false;
        c.steps.push_back(step);
        return true;
    };
    const auto flush = [&] {
        bool ok = true;
        if (linear && leading) {
            c.alpha = alpha;
            c.beta = beta;
        } else if (linear) {
            ok = append({dnnl::algorithm::eltwise_linear, alpha, beta});
        }
        linear = false;
        leading = false;
        alpha = 1;
        beta = 0;
        return ok;
    };
    std::size_t pending = 0; // scalings taken since the last flush
    for (const auto& a : activations) {
        if (const auto power = a.dynamicCast<cv::dnn::PowerLayer>(); power && power->power == 1) {
            alpha *= power->scale;
            beta = beta * power->scale + power->shift;
            linear = true;
            ++pending;
            continue;
        }
        Step step{dnnl::algorithm::eltwise_clip};
        if (const auto clip = a.dynamicCast<cv::dnn::ReLU6Layer>())
            step = {dnnl::algorithm::eltwise_clip, clip->minValue, clip->maxValue};
        else if (const auto relu = a.dynamicCast<cv::dnn::ReLULayer>())
            step = {dnnl::algorithm::eltwise_relu, relu->negativeSlope, 0};
        else if (a.dynamicCast<cv::dnn::HardSwishLayer>())
            step = {dnnl::algorithm::eltwise_hardswish}; // x · min(max(x + 3, 0), 6) / 6
        else if (a.dynamicCast<cv::dnn::SigmoidLayer>())
            step = {dnnl::algorithm::eltwise_logistic};
        else
            break;
        if (!flush())
            return c;
        c.taken += pending;
        pending = 0;
        if (!append(step))
            return c;
        ++c.taken;
    }
    if (flush())
        c.taken += pending;
    return c;
}

// A convolution OpenCV's importer describes, computed by oneDNN on OpenCV's
// own blobs (NCHW), with the activations OpenCV fuses into it.
class OneDnnConvolution final : public cv::dnn::Layer {
public:
    OneDnnConvolution(const cv::dnn::LayerParams& params,
                      const cv::dnn::BaseConvolutionLayer& parsed)
        : kernel_(parsed.kernel_size), strides_(parsed.strides), dilations_(parsed.dilations),
          padsBegin_(parsed.pads_begin), padsEnd_(parsed.pads_end) {
        setParamsFrom(params);
    }

    // OpenCV's own convolution parses the parameters; it is kept for the
    // convolutions this one does not compute.
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        cv::Ptr<cv::dnn::BaseConvolutionLayer> parsed = cv::dnn::ConvolutionLayer::create(params);
        if (!supported(*parsed, params))
            return parsed;
        return cv::makePtr<OneDnnConvolution>(params, *parsed);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1 && inputs[0].size() == 4);
        const cv::dnn::MatShape& in = inputs[0];
        CV_Assert(in[1] % blobs[0].size[1] == 0);
        cv::dnn::MatShape out{in[0], outputChannels(), 0, 0};
        for (std::size_t i = 0; i < 2; ++i) {
            const int extent = static_cast<int>((kernel_[i] - 1) * dilations_[i] + 1);
            const int padded = in[2 + i] + static_cast<int>(padsBegin_[i] + padsEnd_[i]);
            CV_Assert(padded >= extent);
            out[2 + i] = (padded - extent) / static_cast<int>(strides_[i]) + 1;
        }
        outputs.assign(1, out);
        return false;
    }

    // The layer whose output this convolution's result is: itself when OpenCV
    // fused no activation into it, the last activation when oneDNN computes
    // them all, null when OpenCV computes some after the convolution (on
    // NCHW planes, so the result cannot be handed on in blocks).
    const cv::dnn::Layer* lastFused() const {
        if (activations_.empty())
            return this;
        return chainOf(activations_).taken == activations_.size() ? activations_.back().get()
                                                                  : nullptr;
    }

    int outputChannels() const { return blobs[0].size[0]; }

    // Whether this convolution leaves its output in oneDNN's blocks of
    // channels, and whether it takes its input so.
    void setBlockedOutput() {
        blockedOutput_ = true;
        built_.clear();
    }
    void setBlockedInput() {
        blockedInput_ = true;
        built_.clear();
    }

    // OpenCV offers the activations that follow one by one, an empty one to
    // start afresh; all are taken (oneDNN's post-ops, or computed after).
    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override {
        built_.clear(); // the post-ops change
        if (layer.empty()) {
            activations_.clear();
            return false;
        }
        activations_.push_back(layer);
        return true;
    }

    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                 cv::OutputArrayOfArrays) override {
        auto [in, out] = oneInOneOut(inputs, outputs);
        const std::vector<int> shape(in.size.p, in.size.p + in.dims);
        oneThread();
        guarded([&] {
            if (built_ != shape)
                build(shape);
            convolve(in, out);
        });
        applyRest(out);
    }

private:
    // The convolution: an NCHW input reordered into oneDNN's layout, convolved,
    // and the result reordered back into NCHW, where it is not handed on in
    // blocks.
    void convolve(const cv::Mat& input, cv::Mat& output) {
        dnnl::memory src(source_, cpu(), const_cast<float*>(input.ptr<float>()));
        dnnl::memory dst(destination_, cpu(), output.ptr<float>());
        if (toBlocked_) {
            toBlocked_.execute(stream(), src, blockedSource_);
            src = blockedSource_;
        }
        convolution_.execute(stream(), {{DNNL_ARG_SRC, src},
                                        {DNNL_ARG_WEIGHTS, weights_},
                                        {DNNL_ARG_BIAS, bias_},
                                        {DNNL_ARG_DST, fromBlocked_ ? blockedDestination_ : dst}});
        if (fromBlocked_)
            fromBlocked_.execute(stream(), blockedDestination_, dst);
        stream().wait();
    }

    // The activations oneDNN has no post-op for, in their order.
    void applyRest(cv::Mat& output) const {
        const int planes = output.size[1];
        const std::size_t plane = output.total() / static_cast<std::size_t>(output.size[0]) /
                                  static_cast<std::size_t>(planes);
        for (std::size_t a = fused_; a < activations_.size(); ++a)
            for (int n = 0; n < output.size[0]; ++n) {
                float* p = output.ptr<float>(n);
                activations_[a]->forwardSlice(p, p, static_cast<int>(plane), plane, 0, planes);
            }
    }

    static bool supported(const cv::dnn::BaseConvolutionLayer& c,
                          const cv::dnn::LayerParams& params) {
        if (c.kernel_size.size() != 2 || c.strides.size() != 2 || c.dilations.size() != 2 ||
            c.pads_begin.size() != 2 || c.pads_end.size() != 2 || !c.padMode.empty())
            return false;
        if (params.blobs.empty() || params.blobs.size() > 2)
            return false;
        const cv::Mat& w = params.blobs[0];
        if (w.dims != 4 || w.type() != CV_32F || w.size[0] != c.numOutput ||
            w.size[2] != static_cast<int>(c.kernel_size[0]) ||
            w.size[3] != static_cast<int>(c.kernel_size[1]))
            return false;
        if (params.blobs.size() == 2 &&
            (params.blobs[1].type() != CV_32F ||
             params.blobs[1].total() != static_cast<std::size_t>(c.numOutput)))
            return false;
        return true;
    }

    void build(const std::vector<int>& shape) {
        using tag = dnnl::memory::format_tag;
        using dt = dnnl::memory::data_type;
        const cv::Mat& w = blobs[0];
        const int groups = shape[1] / w.size[1];
        std::vector<cv::dnn::MatShape> outShape, internals;
        getMemoryShapes({cv::dnn::MatShape(shape)}, 1, outShape, internals);
        const cv::dnn::MatShape& o = outShape[0];
        // The blobs are NCHW, but for those passed between two convolutions in
        // oneDNN's blocks (chainConvolutions).
        source_ = dnnl::memory::desc({shape[0], shape[1], shape[2], shape[3]}, dt::f32,
                                     blockedInput_ ? blockedLayout() : tag::nchw);
        destination_ = dnnl::memory::desc({o[0], o[1], o[2], o[3]}, dt::f32,
                                          blockedOutput_ ? blockedLayout() : tag::nchw);
        const dnnl::memory::desc userWeights =
            groups > 1
                ? dnnl::memory::desc({groups, w.size[0] / groups, w.size[1], w.size[2], w.size[3]},
                                     dt::f32, tag::goihw)
                : dnnl::memory::desc({w.size[0], w.size[1], w.size[2], w.size[3]}, dt::f32,
                                     tag::oihw);
        const dnnl::memory::desc weightsAny(userWeights.dims(), dt::f32, tag::any);
        // Channels in blocks where they divide: left to choose, oneDNN
        // takes NHWC, and reordering NCHW into it and back costs as much as the
        // convolutions themselves.
        const auto layout = [](int channels) {
            return blockable(channels) ? blockedLayout() : tag::any;
        };
        const dnnl::memory::desc sourceAny(source_.dims(), dt::f32, layout(shape[1]));
        const dnnl::memory::desc destinationAny(destination_.dims(), dt::f32, layout(o[1]));
        const dnnl::memory::desc biasDesc({o[1]}, dt::f32, tag::a);
        const Chain c = chainOf(activations_);
        fused_ = c.taken;
        // The weights and the bias with the leading scaling and shift.
        cv::Mat scaled;
        w.convertTo(scaled, CV_32F, c.alpha);
        bias_ = dnnl::memory(biasDesc, cpu());
        auto* bias = static_cast<float*>(bias_.get_data_handle());
        for (int i = 0; i < o[1]; ++i)
            bias[i] = (blobs.size() > 1 ? c.alpha * blobs[1].ptr<float>()[i] : 0.0f) + c.beta;
        dnnl::post_ops ops;
        for (const Step& step : c.steps)
            ops.append_eltwise(1.0f, step.kind, step.a, step.b);
        dnnl::primitive_attr attr;
        attr.set_post_ops(ops);
        const dnnl::convolution_forward::desc desc(
            dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, sourceAny,
            weightsAny, biasDesc, destinationAny, dims(strides_), dims(dilations_, 1),
            dims(padsBegin_), dims(padsEnd_));
        const dnnl::convolution_forward::primitive_desc pd(desc, attr, cpu());
        // The weights once in the layout the chosen implementation wants.
        dnnl::memory user(userWeights, cpu(), scaled.ptr<float>());
        weights_ = dnnl::memory(pd.weights_desc(), cpu());
        dnnl::reorder(user, weights_).execute(stream(), user, weights_);
        toBlocked_ = {};
        fromBlocked_ = {};
        if (pd.src_desc() != source_) {
            blockedSource_ = dnnl::memory(pd.src_desc(), cpu());
            toBlocked_ = dnnl::reorder(dnnl::memory(source_, cpu(), nullptr), blockedSource_);
        }
        if (pd.dst_desc() != destination_) {
            blockedDestination_ = dnnl::memory(pd.dst_desc(), cpu());
            fromBlocked_ =
                dnnl::reorder(blockedDestination_, dnnl::memory(destination_, cpu(), nullptr));
        }
        stream().wait();
        convolution_ = dnnl::convolution_forward(pd);
        built_ = shape;
    }

    std::vector<std::size_t> kernel_, strides_, dilations_, padsBegin_, padsEnd_;
    std::vector<cv::Ptr<cv::dnn::ActivationLayer>> activations_;
    std::size_t fused_ = 0; // how many of them oneDNN applies

    bool blockedInput_ = false, blockedOutput_ = false;
    std::vector<int> built_; // the input shape the primitive is for, empty when none
    dnnl::memory::desc source_, destination_;
    dnnl::memory weights_, bias_, blockedSource_, blockedDestination_;
    dnnl::convolution_forward convolution_;
    dnnl::reorder toBlocked_, fromBlocked_; // empty when the layouts are NCHW
};

// A fully connected layer with its weights in the network: each row of the
// input (the dimensions from `axis` on) times the transposed weights (outputs ×
// inputs), plus the bias, by oneDNN's matrix product.
class OneDnnInnerProduct final : public cv::dnn::Layer {
public:
    explicit OneDnnInnerProduct(const cv::dnn::LayerParams& params, int axis) : axis_(axis) {
        setParamsFrom(params);
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        cv::Ptr<cv::dnn::InnerProductLayer> builtIn = cv::dnn::InnerProductLayer::create(params);
        const bool bias = params.get<bool>("bias_term", true);
        if (params.blobs.empty() || params.blobs[0].dims != 2 || params.blobs[0].type() != CV_32F ||
            params.get<bool>("transA", false) || params.get<bool>("transB", false) ||
            params.blobs.size() != (bias ? 2u : 1u) ||
            (bias && (params.blobs[1].type() != CV_32F ||
                      params.blobs[1].total() != static_cast<std::size_t>(params.blobs[0].rows))))
            return builtIn;
        return cv::makePtr<OneDnnInnerProduct>(params, builtIn->axis);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1);
        const cv::dnn::MatShape& in = inputs[0];
        const int axis = cv::dnn::normalize_axis(axis_, static_cast<int>(in.size()));
        CV_Assert(cv::dnn::total(in, axis) == blobs[0].cols);
        cv::dnn::MatShape out(in.begin(), in.begin() + axis);
        out.push_back(blobs[0].rows);
        outputs.assign(1, out);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                 cv::OutputArrayOfArrays) override {
        auto [in, out] = oneInOneOut(inputs, outputs);
        const int n = blobs[0].rows, k = blobs[0].cols;
        const auto rows = static_cast<dnnl::memory::dim>(in.total() / static_cast<std::size_t>(k));
        oneThread();
        guarded([&] {
            dnnl::sgemm('N', 'T', rows, n, k, 1.0f, in.ptr<float>(), k, blobs[0].ptr<float>(), k,
                        0.0f, out.ptr<float>(), n);
        });
        if (blobs.size() > 1) {
            const float* b = blobs[1].ptr<float>();
            float* y = out.ptr<float>();
            for (dnnl::memory::dim r = 0; r < rows; ++r, y += n)
                for (int j = 0; j < n; ++j)
                    y[j] += b[j];
        }
    }

private:
    int axis_;
};

// Softmax along one axis by oneDNN.
class OneDnnSoftmax final : public cv::dnn::Layer {
public:
    explicit OneDnnSoftmax(const cv::dnn::LayerParams& params) : axis_(params.get<int>("axis", 1)) {
        setParamsFrom(params);
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        if (params.get<bool>("log_softmax", false))
            return cv::dnn::SoftmaxLayer::create(params);
        return cv::makePtr<OneDnnSoftmax>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 1);
        outputs.assign(1, inputs[0]);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                 cv::OutputArrayOfArrays) override {
        auto [in, out] = oneInOneOut(inputs, outputs);
        const cv::dnn::MatShape shape(in.size.p, in.size.p + in.dims);
        oneThread();
        guarded([&] {
            if (built_ != shape) {
                const int axis = cv::dnn::normalize_axis(axis_, static_cast<int>(shape.size()));
                // outer × axis × inner, so that any axis is the middle one.
                data_ = dnnl::memory::desc(
                    {cv::dnn::total(shape, 0, axis), shape[axis], cv::dnn::total(shape, axis + 1)},
                    dnnl::memory::data_type::f32, dnnl::memory::format_tag::abc);
                const dnnl::softmax_forward::desc desc(dnnl::prop_kind::forward_inference, data_,
                                                       1);
                softmax_ = dnnl::softmax_forward({desc, cpu()});
                built_ = shape;
            }
            dnnl::memory src(data_, cpu(), in.ptr<float>());
            dnnl::memory dst(data_, cpu(), out.ptr<float>());
            softmax_.execute(stream(), {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, dst}});
            stream().wait();
        });
    }

private:
    int axis_;
    cv::dnn::MatShape built_;
    dnnl::memory::desc data_;
    dnnl::softmax_forward softmax_;
};

} // namespace

void chainConvolutions(cv::dnn::Net& net) {
    // Each layer's inputs, and how many layers read each layer's output.
    std::vector<std::pair<OneDnnConvolution*, std::vector<cv::Ptr<cv::dnn::Layer>>>> convolutions;
    std::map<const cv::dnn::Layer*, int> readers;
    for (const std::string& name : net.getLayerNames()) {
        const int id = net.getLayerId(name);
        std::vector<cv::Ptr<cv::dnn::Layer>> inputs = net.getLayerInputs(id);
        for (const auto& in : inputs)
            ++readers[in.get()];
        if (auto* c = dynamic_cast<OneDnnConvolution*>(net.getLayer(id).get()))
            convolutions.emplace_back(c, std::move(inputs));
    }
    // The convolution whose output each layer is (itself, or its last fused
    // activation).
    std::map<const cv::dnn::Layer*, OneDnnConvolution*> producer;
    for (const auto& [c, inputs] : convolutions)
        if (const cv::dnn::Layer* out = c->lastFused())
            producer[out] = c;
    for (const auto& [c, inputs] : convolutions) {
        if (inputs.size() != 1)
            continue;
        const auto p = producer.find(inputs[0].get());
        if (p == producer.end() || readers[inputs[0].get()] != 1 ||
            !blockable(p->second->outputChannels()))
            continue;
        p->second->setBlockedOutput();
        c->setBlockedInput();
    }
}

void useOneDnnLayers() {
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer("Convolution", OneDnnConvolution::create);
        cv::dnn::LayerFactory::registerLayer("InnerProduct", OneDnnInnerProduct::create);
        cv::dnn::LayerFactory::registerLayer("Softmax", OneDnnSoftmax::create);
    });
}

} // namespace quillora::extract::helper

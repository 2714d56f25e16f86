#pragma once

// The heavy layers of the line model through oneDNN. OpenCV 4.6's own
// convolutions are slow on the line model's shapes (its 5 × 5 depthwise
// convolutions above all), and with its fully connected layers and the softmax
// over the 6,625 characters they are most of the time a page takes; the
// figures are in docs/benchmarks.md. The rest of the network, and how it is
// read and run, stays OpenCV's.

#include <opencv2/dnn.hpp>

namespace quillora::extract::helper {

// Makes OpenCV build these layers of the networks read from now on in this
// process with oneDNN, on one thread:
// - 2-D convolutions of 32-bit floats, grouped or not, with any padding,
//   stride and dilation; activations OpenCV fuses into a convolution are
//   applied by oneDNN where it has them, by OpenCV otherwise;
// - fully connected layers with their weights in the network (a product of
//   two computed matrices stays OpenCV's);
// - softmax (not its logarithm) along any axis.
// Any other form of them stays OpenCV's own. Calling it again does nothing.
void useOneDnnLayers();

// Lets each of oneDNN's convolutions in `net` whose output only another of
// them reads pass it on in oneDNN's own layout (channels in blocks of 16 or 8)
// rather than OpenCV's, which saves reordering it twice. Call it once `net`
// has run (OpenCV fuses activations into the convolutions then); its results
// stay the same.
void chainConvolutions(cv::dnn::Net& net);

} // namespace quillora::extract::helper

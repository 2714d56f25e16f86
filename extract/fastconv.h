#pragma once

// The convolutions of the line model through oneDNN. OpenCV 4.6's own
// convolutions reach about a sixth of what the processor can do on the line
// model's shapes (its 5 × 5 depthwise convolutions take ten times as long as
// oneDNN's), and they are four fifths of the time a page takes. Everything
// else of the network stays OpenCV's.

namespace quillora::extract::helper {

// Makes OpenCV build every convolution of the networks read from now on in
// this process with oneDNN: 2-D convolutions of 32-bit floats, grouped or not,
// with any padding, stride and dilation; activations OpenCV fuses into a
// convolution are applied by oneDNN where it has them, by OpenCV otherwise.
// Any other convolution stays OpenCV's own. Calling it again does nothing.
void useOneDnnConvolutions();

} // namespace quillora::extract::helper

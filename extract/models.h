#pragma once

// Where the helper's recognition models are, and their files read only when
// they are the files the setup script installed (extract/models.sha256): a
// damaged or replaced model reads garbage with full confidence (a dictionary
// in another order does), so it is refused and the reviewer told.

#include <array>
#include <string>
#include <vector>

namespace quillora::extract::helper {

// Where the setup script and the package put the models.
inline constexpr char standardModelInstalled[] = "/usr/share/quillora/tessdata";
inline constexpr char lineModelInstalled[] = "/usr/share/quillora/ppocr";

// The standard model's file, and the line model's dictionary and graphs, one
// per input width (scripts/fix_rec_model.py rewrites the published graph for
// each).
inline constexpr char standardModelFile[] = "chi_sim.traineddata";
inline constexpr char lineDictionaryFile[] = "ppocr_keys_v1.txt";
inline constexpr std::array<int, 4> lineModelWidths{320, 640, 960, 1280};
std::string lineGraphFile(int width);

// The folder holding a recognition model, looked for where it is at run time:
// the folder in the environment variable `variable` alone when it is set
// (measurements and tests); otherwise the installed data folder `dataFolder`
// (e.g. "tessdata") beside the program's private folder
// (/usr/lib/quillora/quillora-extract → /usr/share/quillora/dataFolder), the
// folder the build found it in (`built`, may be null), and the fixed path
// `installed` the setup script and the package install it to. The first that
// holds every file of `files` (names in the folder); empty when none does.
std::string modelFolder(const char* variable, const std::string& dataFolder, const char* built,
                        const std::string& installed, const std::vector<std::string>& files);

// Debian's fast Tesseract model (tesseract-ocr-chi-sim), or TESSDATA_PREFIX.
std::string fastModelFolder();
// Tesseract's standard model: QUILLORA_TESSDATA, or as modelFolder looks.
std::string standardModelFolder();
// The PP-OCRv4 line model: QUILLORA_PPOCR, or as modelFolder looks.
std::string lineModelFolder();

// The bytes of the file `name` of the standard model (`set` "tessdata") or
// the line model ("ppocr") in `folder`, read whole and checked against the
// SHA-256 it was installed with. Throws Error(HelperFailed) with a Chinese
// sentence when it cannot be read or is not that file.
std::string checkedModelFile(const std::string& folder, const std::string& set,
                             const std::string& name);

} // namespace quillora::extract::helper

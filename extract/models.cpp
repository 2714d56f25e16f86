// The recognition models' folders and checked files (see models.h).

#include "extract/models.h"

#include "extract/extraction.h"
#include "extract/model_sums.h"
#include "sys/file.h"
#include "sys/helper_process.h"
#include "sys/sha256.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace quillora::extract::helper {

namespace {

// The folders the build found the models in (extract/CMakeLists.txt), if any.
#ifdef QUILLORA_BUILD_TESSDATA
constexpr const char* builtTessdata = QUILLORA_BUILD_TESSDATA;
#else
// Null makes modelFolder leave out the build folder as a candidate.
constexpr const char* builtTessdata = nullptr;
#endif
#ifdef QUILLORA_BUILD_PPOCR
constexpr const char* builtPpocr = QUILLORA_BUILD_PPOCR;
#else
constexpr const char* builtPpocr = nullptr;
#endif

// stat follows symbolic links, so a link to a regular file counts; a missing path or a directory
// does not.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// A width of 320 gives "rec_320.onnx".
std::string lineGraphFile(int width) {
    return "rec_" + std::to_string(width) + ".onnx";
}

std::string modelFolder(const char* variable, const std::string& dataFolder, const char* built,
                        const std::string& installed, const std::vector<std::string>& files) {
    std::vector<std::string> candidates;
    // A variable that is set, even to an empty string, shuts out the other candidates: if its
    // folder is empty or lacks a file, the result is empty rather than a fallback.
    if (const char* own = std::getenv(variable)) {
        candidates.emplace_back(own);
    } else {
        const std::string programs = sys::executableDirectory();
        // Without this test an unknown program directory would give a path starting at the file
        // system's root.
        if (!programs.empty())
            candidates.push_back(programs + "/../../share/quillora/" + dataFolder);
        if (built)
            candidates.emplace_back(built);
        candidates.push_back(installed);
    }
    // Candidates are tried in the order they were added, and a folder lacking one file is passed
    // over whole, so files from two folders are never mixed.
    for (const std::string& folder : candidates)
        if (!folder.empty() && std::all_of(files.begin(), files.end(), [&](const std::string& f) {
                return isFile(folder + "/" + f);
            }))
            return folder;
    return {};
}

std::string fastModelFolder() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    // Unlike in modelFolder, an empty variable counts as unset here, and the folder is returned
    // without looking for files in it.
    return prefix && *prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
}

std::string standardModelFolder() {
    return modelFolder("QUILLORA_TESSDATA", "tessdata", builtTessdata, standardModelInstalled,
                       {standardModelFile});
}

std::string lineModelFolder() {
    // Only the dictionary and the 320 graph decide the choice; the wider graphs are not looked for
    // here.
    return modelFolder("QUILLORA_PPOCR", "ppocr", builtPpocr, lineModelInstalled,
                       {lineDictionaryFile, lineGraphFile(lineModelWidths.front())});
}

std::string checkedModelFile(const std::string& folder, const std::string& set,
                             const std::string& name) {
    // The key has the form "ppocr/rec_320.onnx" and must equal an entry's file in modelSums
    // exactly.
    const std::string installedAs = set + "/" + name;
    const auto known = std::find_if(std::begin(modelSums), std::end(modelSums),
                                    [&](const ModelSum& s) { return installedAs == s.file; });
    // A name without an entry is a programming mistake, so it is thrown as a logic_error, which
    // the handlers for Error that fall back to another model do not catch.
    if (known == std::end(modelSums))
        throw std::logic_error("no known SHA-256 for the model file " + installedAs);
    const std::string path = folder + "/" + name;
    std::string bytes;
    const sys::OpenedFile file = sys::openRegularFile(path);
    if (!file.fd || sys::readAll(file.fd.get(), bytes) != 0)
        throw Error(ErrorCode::HelperFailed,
                    "无法读取文字识别模型文件（" + path + "），请重新安装 Quillora。");
    // The sum is taken over the very bytes returned, so a caller that uses them needs no second
    // read.
    if (sys::hex(sys::sha256(bytes)) != known->sha256)
        throw Error(ErrorCode::HelperFailed,
                    "文字识别模型文件（" + path +
                        "）与安装时的文件不同（SHA-256 校验和不符），可能已损坏或被替换，"
                        "请重新安装 Quillora。");
    return bytes;
}

} // namespace quillora::extract::helper

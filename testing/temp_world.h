// Temporary world folders and the data files' line ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder that is the current directory while the object lives; the previous current
// directory comes back and the folder is removed when it goes.
class TempWorld {
public:
    TempWorld();
    ~TempWorld();
    TempWorld(const TempWorld&) = delete;
    TempWorld& operator=(const TempWorld&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file below the folder, making its directories.
    void Write(const std::string& name, const std::string& bytes) const;
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void Remove(const std::string& name) const;
    // Copies every file and folder below `folder` (a world such as the sample world) into it.
    void CopyFrom(const std::filesystem::path& folder) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// A file's bytes, as bytes or as text; empty when it cannot be read.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file);
std::string FileText(const std::filesystem::path& file);

// Joins lines with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);

}  // namespace test_support

// Profile (ini) files with the Windows profile functions' rules (TIniFile-shaped). Files are
// read and written in the PC's ANSI code page; names and values are UTF-8 here.
#pragma once

#include <string>
#include <vector>

namespace win {

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def);
    int ReadInteger(const std::string& section, const std::string& key, int def);
    bool ReadBool(const std::string& section, const std::string& key, bool def);
    // WritePrivateProfileString: false when the file cannot be written.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool EraseSection(const std::string& section);
    std::vector<std::string> ReadSection(const std::string& section); // key names in file order
    std::vector<std::string> ReadSections();
    bool SectionExists(const std::string& section);
    bool ValueExists(const std::string& section, const std::string& key);

private:
    std::string fileName_;
};

} // namespace win

/*
 * Provides test fixtures for the file system and the environment. TempFolder creates a uniquely
 * named folder with mkdtemp and removes the whole tree when it is destroyed. ScopedEnv sets or
 * unsets one environment variable and puts back its earlier state on destruction. writeFile,
 * readFile and binaryGarbage write and read file contents. Both classes are non-copyable, so each
 * cleanup runs exactly once.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenfor-test-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so after success pattern holds the
        // created folder's name. A null result means no folder was made.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Owner permissions are added first, so a test that left the folder unreadable or
        // unwritable cannot stop remove_all. Errors go to an error_code because a destructor must
        // not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the test's lifetime and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        // Records whether the variable existed at all, so the destructor can unset a variable that
        // was absent instead of setting it to an empty value.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Creates any missing parent folders, so a path several levels inside a TempFolder can be
    // written in one call.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, so a failure to open or to write the file raises an exception
    // instead of leaving a short file.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, because the failed stream gives an
    // empty iterator range.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every byte value, in a scrambled order, as a stand-in for a damaged file.
inline std::string binaryGarbage(std::size_t size)
{
    std::string bytes;
    // The bytes depend only on their index, so the same size always gives the same content.
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((i * 7919 + 13) % 256));
    return bytes;
}

/*
 * Builds the two texts shown to someone starting the program: the option list and the message for
 * a missing work directory. Both functions only return a string; writing it out is left to the
 * caller.
 */
#include "core/usage.h"

#include <filesystem>

std::string usageText(const std::string& program)
{
    return "Usage: " + program + " [options]\n"
           "\n"
           "General options:\n"
           "  --help, -h, /?              Show this help message and exit\n"
           "  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"
           "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == 1 build)\n"
           "\n"
           "DAT debugging:\n"
           "  --dump-dat-to-json=<path|ver> Dump the specified Vaska DAT file or version as JSON (requires FRAMEWORK_EDITOR build)\n"
           "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
           "    --dump-dat-compact          Emit compact (single-line) JSON\n";
}

std::string workDirNotFoundText(const std::string& fileName, const std::vector<std::string>& looked)
{
    std::string text = "Unable to find work directory, the application cannot be initialized.\n"
                       "Looked for " + fileName + " in:\n";
    for (const auto& place : looked) {
        // An empty candidate would otherwise show as a line with nothing but its indent.
        if (place.empty())
            continue;
        // Tidied as text only, without touching the disk, so places that do not exist can be
        // listed: "/a/./b/../c" shows as "/a/c".
        text += "  " + std::filesystem::path(place).lexically_normal().generic_string() + "\n";
    }
    text += "Start the client from its work directory (the folder that holds " + fileName +
            "), or put the work directory at one of the places above. "
            "The options, --help among them, are read once a work directory is found.";
    return text;
}

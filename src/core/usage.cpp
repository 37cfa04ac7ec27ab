#include "core/usage.h"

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

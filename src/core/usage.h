#pragma once
#include <string>
#include <vector>

// The text written for "--help", "-h" and "/?"; it also lists options this program
// does not act on.
std::string usageText(const std::string& program);

// The fatal text when no work directory was found: where the client looked for
// `fileName` (the candidates in the order tried) and how to give it one.
std::string workDirNotFoundText(const std::string& fileName, const std::vector<std::string>& looked);

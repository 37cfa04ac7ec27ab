#pragma once
#include <string>

// The text written for "--help", "-h" and "/?"; it also lists options this program
// does not act on.
std::string usageText(const std::string& program);

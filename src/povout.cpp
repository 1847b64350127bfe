#include "povout.h"

namespace dla {

void appendNumber(std::string& line, float) { line += "0"; }
std::string formatNumber(float v) { std::string s; appendNumber(s, v); return s; }
povout::povout(const char*) {}
povout::~povout() {}
void povout::setup(particle, particle, particle, const char*, const char*) {}
void povout::sphere(particle, float, const char*) {}
void povout::cylinder(particle, particle, float, const char*) {}
void povout::triangle(particle, particle, particle, const char*) {}
void povout::writeLine(std::string&) {}

}  // namespace dla

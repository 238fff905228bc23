// The disc check: loads a disc as start-up does, without a window, OpenGL context or sound
// device, and reports what it holds and every problem a disc author should fix.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

// The report as one JSON object (keys as printed by --check --json). geometry adds the mesh
// positions, texture coordinates and triangle indices.
nlohmann::ordered_json CheckDisc(const std::string& archivePath, bool geometry);

// The report as text for people.
std::string FormatCheckReport(const nlohmann::ordered_json& report);

// Runs the check and prints the report; returns the exit status: 0 for a complete disc, 1 when
// problems were found.
int RunCheck(const std::string& archivePath, bool json, bool geometry, std::ostream& out);

// The shortest decimal text that reads back to the same 32-bit float, as a JSON number.
nlohmann::ordered_json FloatValue(float value);

// The program's resources: blocks of bytes found by type and name, as a program module carries
// them on the design's platform. The code that ships a resource registers it at start-up.
#pragma once
#include <string>
#include <vector>
#include "SysTypes.h"

// Resource types (the platform's numbers).
constexpr Integer RT_CURSOR = 1;
constexpr Integer RT_BITMAP = 2;
constexpr Integer RT_ICON = 3;
constexpr Integer RT_RCDATA = 10;

// Adds or replaces the resource Name (matched without regard to ASCII case) of Type.
void RegisterResource(Integer Type, const std::string& Name, std::vector<Byte> Data);
// A copy of the resource's bytes; false when there is none.
bool FindResourceData(Integer Type, const std::string& Name, std::vector<Byte>& Data);

#pragma once

namespace kestrin {

// The sRGB decoding function, an encoded value 0..1 to linear light, computed with pow. The kit
// carries only tables of it made at build time (platform/private/MakeSrgbTables.cpp), so the
// program needs no maths library at run time; the tests link this to prove the tables equal.
double SrgbDecode(double encoded);

}  // namespace kestrin

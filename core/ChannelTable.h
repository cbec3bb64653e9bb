#pragma once

#include "platform/SupportDefs.h"

// The 8-bit display value of one linear-light component: the integer part of
// GammaTransfer::InvGamma(linear) x 255.0, the same byte to the last bit, found by table instead
// of a logarithm and an exponential.
//
// The byte only changes at 255 thresholds. The table holds them, found at build time by bisection
// over the floats with the exp/log conversion itself, and buckets the floats by their top 16 bits
// so that a lookup is one bucket and one comparison: consecutive thresholds lie at least 0.98 %
// apart and a bucket spans at most 0.78 %, so no bucket holds more than one.
uint8 DisplayByteOfLinear(float linear);

// The smallest float whose display byte is at least `byte`, 1 to 255: where the table's byte
// steps up.
float DisplayByteThreshold(int byte);

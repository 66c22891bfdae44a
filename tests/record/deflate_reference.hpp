// The former deflate_encode_span, for comparisons in tests and benchmarks only: the same
// bit state and output buffer of a DeflateEncoder, the same bytes as the encoder must write.
#pragma once

#include "record/deflate.hpp"

void deflate_reference_encode_span(DeflateEncoder& encoder, const uint8_t* data, const uint8_t* prev, int len);

// The codecs the imaging layer brings itself, registered by the factory's first use.
#pragma once
#include <vector>
#include "WicImaging.h"

void WICRegisterHeifCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders);
void WICRegisterWebPCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders);
void WICRegisterJxrCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders);
void WICRegisterRawCodecs(std::vector<TWICDecoderEntry>& Decoders, std::vector<TWICEncoderEntry>& Encoders);

/*
 * Builds the voice's three DSP blocks, which the voice owns. The raw pointers it hands out stay
 * valid only while the voice exists, and it can snap all three blocks' controls to their targets.
 */
#include "OrvanVoice.h"

#include "OrvanEnsPreDSP.h"
#include "OrvanVoiceADSP.h"
#include "OrvanVoiceBDSP.h"

OrvanVoice::OrvanVoice()
    : voiceA (std::make_unique<OrvanVoiceADSP>()),
      ensPre (std::make_unique<OrvanEnsPreDSP>()),
      voiceB (std::make_unique<OrvanVoiceBDSP>())
{
}

OrvanVoice::~OrvanVoice() = default;

std::array<dsp*, 3> OrvanVoice::blocks() const
{
    return { voiceA.get(), ensPre.get(), voiceB.get() };
}

void OrvanVoice::startControlsAtTargets()
{
    voiceA->startControlsAtTargets();
    ensPre->startControlsAtTargets();
    voiceB->startControlsAtTargets();
}

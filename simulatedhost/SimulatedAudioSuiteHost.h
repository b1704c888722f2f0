#pragma once

#include "host/HostedEffect.h"
#include "host/JUCE_EnhancedAudioSuite.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lumvarella
{

/** Holds one reference to an object of the platform's component model. */
template <typename Interface>
class AcfReference
{
public:
    AcfReference() = default;
    explicit AcfReference (Interface* object) : held (object)     { if (held != nullptr) held->AddRef(); }
    ~AcfReference()                                                 { reset(); }

    /** Lets go of the object held, and holds the given one instead. */
    void reset (Interface* object = nullptr)
    {
        if (object != nullptr)
            object->AddRef();

        if (held != nullptr)
            held->Release();

        held = object;
    }

    Interface* get() const noexcept             { return held; }
    Interface* operator->() const noexcept      { return held; }
    Interface& operator*() const noexcept       { return *held; }

private:
    Interface* held = nullptr;
    JUCE_DECLARE_NON_COPYABLE (AcfReference)
};

/**
    An offline host in miniature: a track, a selection on it and a window
    size. It drives a plug-in's host processor through render and analysis
    passes in the host's calling order, answers its reads of the selection
    (possibly fewer samples than asked per call), and writes each render's
    output back over the selection. Passes asked for with ForceProcess or
    ForceAnalyze run on the next runPendingPasses().

    The plug-in reaches it as a host is reached: through the unknown it is
    initialised with, which gives out the host's controller (the session's
    rate), the host-processor delegate, and the effect itself.
*/
class SimulatedAudioSuiteHost final : public AAX_IACFHostProcessorDelegate_V3
{
public:
    SimulatedAudioSuiteHost (std::unique_ptr<EnhancedAudioSuiteProcessor> processor,
                             juce::AudioBuffer<float> track, double sampleRate);

    /** Hosts an effect as the registration created it (the host takes a
        reference to it); the host's controller tells it the session's rate. */
    SimulatedAudioSuiteHost (HostedEffect* effect, juce::AudioBuffer<float> track, double sampleRate);
    ~SimulatedAudioSuiteHost();

    void setSelection (juce::int64 start, juce::int64 end);
    void setWindowSize (int samples);

    /** The most samples one GetAudio call delivers (default: the window size). */
    void setMaxSamplesPerDelivery (int samples);

    void render();
    void analyze();

    /** Tears the host processor down and makes a new one for the same effect,
        as a host does between sessions of an inserted plug-in. */
    void renewHostProcessor();

    /** Runs the passes the plug-in asked for; true when one ran. */
    bool runPendingPasses();

    const juce::AudioBuffer<float>& getTrack() const noexcept       { return track; }
    EnhancedAudioSuiteProcessor& getProcessor() noexcept            { return effect->getProcessor(); }
    JUCE_EnhancedAudioSuite& getHostProcessor() noexcept            { return *hostProcessor; }

    /** The unknown the host initialises its plug-in objects with. */
    IACFUnknown* getHostUnknown() noexcept                          { return this; }

    /** How many times the plug-in asked for a render. */
    int getForcedRenderCount() const noexcept                       { return forcedRenders; }

    /** Absolute positions of every GetAudio call, oldest first. */
    const std::vector<juce::int64>& getAudioRequests() const noexcept { return audioRequests; }
    int getRenderCount() const noexcept                              { return renders; }

    //==============================================================================
    ACFRESULT QueryInterface (const acfIID& iid, void** ppOut) override;
    acfUInt32 AddRef() override                                      { return 1; }   // the host's own objects live as long as it
    acfUInt32 Release() override                                     { return 1; }

    AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                         int64_t inLocation, int32_t* ioNumSamples) override;
    int32_t GetSideChainInputNum() override                          { return 0; }
    AAX_Result ForceAnalyze() override;
    AAX_Result ForceProcess() override;

private:
    /** The host's controller of the effect: only the rate says anything. */
    struct Controller final : AAX_IACFController
    {
        explicit Controller (double rate) : sampleRate ((AAX_CSampleRate) rate) {}

        ACFRESULT QueryInterface (const acfIID& iid, void** ppOut) override;
        acfUInt32 AddRef() override                                  { return 1; }
        acfUInt32 Release() override                                 { return 1; }
        AAX_Result GetSampleRate (AAX_CSampleRate* outSampleRate) const override;

       #if LUMVARELLA_WITH_AAX_SDK
        // The rest of the SDK's controller: nothing an offline pass asks for.
        AAX_Result GetEffectID (AAX_IString*) const override                                   { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetInputStemFormat (AAX_EStemFormat*) const override                        { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetOutputStemFormat (AAX_EStemFormat*) const override                       { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetSignalLatency (int32_t*) const override                                  { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetCycleCount (AAX_EProperty, AAX_CPropertyValue*) const override           { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetTODLocation (AAX_CTimeOfDay*) const override                             { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result SetSignalLatency (int32_t) override                                         { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result SetCycleCount (AAX_EProperty*, AAX_CPropertyValue*, int32_t) override       { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result PostPacket (AAX_CFieldIndex, const void*, uint32_t) override                { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetCurrentMeterValue (AAX_CTypeID, float*) const override                   { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetMeterPeakValue (AAX_CTypeID, float*) const override                      { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result ClearMeterPeakValue (AAX_CTypeID) const override                            { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetMeterClipped (AAX_CTypeID, AAX_CBoolean*) const override                 { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result ClearMeterClipped (AAX_CTypeID) const override                              { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetMeterCount (uint32_t*) const override                                    { return AAX_ERROR_UNIMPLEMENTED; }
        AAX_Result GetNextMIDIPacket (AAX_CFieldIndex*, AAX_CMidiPacket*) override             { return AAX_ERROR_UNIMPLEMENTED; }
       #endif

        AAX_CSampleRate sampleRate;
    };

    void allocateHostBuffers();
    void createHostProcessor();
    void destroyHostProcessor();

    juce::AudioBuffer<float> track;
    Controller controller;
    AcfReference<HostedEffect> effect;
    AcfReference<JUCE_EnhancedAudioSuite> hostProcessor;

    juce::int64 selectionStart = 0, selectionEnd = 0;
    int windowSize = 1024;
    int maxDelivery = 0;

    juce::AudioBuffer<float> inputs, outputs;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;

    std::vector<juce::int64> audioRequests;
    std::atomic<bool> renderRequested { false }, analysisRequested { false };
    std::atomic<int> forcedRenders { 0 };
    int renders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedAudioSuiteHost)
};

} // namespace lumvarella

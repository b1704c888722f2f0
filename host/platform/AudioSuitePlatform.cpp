/*
 * Provides the offline-host platform's base objects: wrappers that take the host's controller and
 * host-processor delegate out of an unknown by interface id, reference-counted answers to
 * QueryInterface, and the default behaviour of an effect's parameters object and of an offline
 * host processor. A host processor's Initialize asks the host's unknown for the controller, the
 * delegate and the effect parameters. Its Uninitialize, which the destructor also runs, releases
 * the effect reference and deletes both wrappers. InitOutputBounds stores the source range and
 * lets TranslateOutputBounds fill the destination range, while rendering and analysis fail unless
 * a subclass overrides them.
 */
#include "host/platform/AudioSuitePlatform.h"

namespace
{
    /** Asks an unknown for one interface; null when it has none. */
    template <typename Interface>
    Interface* queryInterface (IACFUnknown* unknown, const acfIID& iid)
    {
        void* found = nullptr;

        // A null unknown or any result other than ACF_OK gives null, so callers treat a missing
        // interface version as absent rather than as an error; a found interface comes with a
        // reference the caller must release.
        if (unknown == nullptr || unknown->QueryInterface (iid, &found) != ACF_OK)
            return nullptr;

        return static_cast<Interface*> (found);
    }

    /** An object's answer when asked for its own interface, or any. */
    template <typename Interface>
    ACFRESULT giveOwnInterface (Interface* self, const acfIID& ownId, const acfIID& iid, void** ppOut)
    {
        if (ppOut == nullptr)
            return ACF_E_NOINTERFACE;

        // Answering for IID_IACFUnknown too lets the host hold the object through its base
        // interface, and each successful answer adds a reference the asker must release.
        if (iid == ownId || iid == IID_IACFUnknown)
        {
            *ppOut = self;
            self->AddRef();
            return ACF_OK;
        }

        *ppOut = nullptr;
        return ACF_E_NOINTERFACE;
    }

    template <typename Interface>
    void release (Interface*& held)
    {
        // Nulling after release lets Uninitialize and the destructors run this twice on the same
        // pointer without a second Release.
        if (held != nullptr)
            held->Release();

        held = nullptr;
    }
} // namespace

//==============================================================================
AAX_VController::AAX_VController (IACFUnknown* unknown)
    : controller (queryInterface<AAX_IACFController> (unknown, IID_IAAXControllerV1))
{
}

AAX_VController::~AAX_VController()
{
    // Drops the reference the constructor's query took.
    release (controller);
}

AAX_Result AAX_VController::GetSampleRate (AAX_CSampleRate* outSampleRate) const
{
    // Without a controller the rate is left untouched and AAX_ERROR_UNIMPLEMENTED comes back, so a
    // caller checking the result keeps its own default rate.
    return controller != nullptr ? controller->GetSampleRate (outSampleRate) : AAX_ERROR_UNIMPLEMENTED;
}

//==============================================================================
AAX_VHostProcessorDelegate::AAX_VHostProcessorDelegate (IACFUnknown* unknown)
    : delegateV1 (queryInterface<AAX_IACFHostProcessorDelegate> (unknown, IID_IAAXHostProcessorDelegateV1)),
      delegateV2 (queryInterface<AAX_IACFHostProcessorDelegate_V2> (unknown, IID_IAAXHostProcessorDelegateV2)),
      delegateV3 (queryInterface<AAX_IACFHostProcessorDelegate_V3> (unknown, IID_IAAXHostProcessorDelegateV3))
{
}

AAX_VHostProcessorDelegate::~AAX_VHostProcessorDelegate()
{
    // Each version is queried and released on its own, because a host may answer V1 but not V2 or
    // V3; each call below reaches only the version that defines it.
    release (delegateV3);
    release (delegateV2);
    release (delegateV1);
}

AAX_Result AAX_VHostProcessorDelegate::GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                                 int64_t inLocation, int32_t* ioNumSamples)
{
    return delegateV1 != nullptr ? delegateV1->GetAudio (inAudioIns, inAudioInCount, inLocation, ioNumSamples)
                                 : AAX_ERROR_UNIMPLEMENTED;
}

int32_t AAX_VHostProcessorDelegate::GetSideChainInputNum()
{
    return delegateV1 != nullptr ? delegateV1->GetSideChainInputNum() : 0;
}

AAX_Result AAX_VHostProcessorDelegate::ForceAnalyze()
{
    // ForceAnalyze needs V2 and ForceProcess needs V3, so a host giving only V1 makes both report
    // AAX_ERROR_UNIMPLEMENTED.
    return delegateV2 != nullptr ? delegateV2->ForceAnalyze() : AAX_ERROR_UNIMPLEMENTED;
}

AAX_Result AAX_VHostProcessorDelegate::ForceProcess()
{
    return delegateV3 != nullptr ? delegateV3->ForceProcess() : AAX_ERROR_UNIMPLEMENTED;
}

//==============================================================================
ACFRESULT AAX_IEffectParameters::QueryInterface (const acfIID& iid, void** ppOut)
{
    return giveOwnInterface (this, IID_IAAXEffectParametersV1, iid, ppOut);
}

AAX_CEffectParameters::~AAX_CEffectParameters()
{
    delete controller;
}

AAX_Result AAX_CEffectParameters::Initialize (IACFUnknown* iController)
{
    // Deleting first lets Initialize run again without keeping the old controller, and EffectInit
    // runs last so a subclass can already read the sample rate through Controller().
    delete controller;
    controller = new AAX_VController (iController);
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::Uninitialize()
{
    delete controller;
    controller = nullptr;
    return AAX_SUCCESS;
}

//==============================================================================
ACFRESULT AAX_IHostProcessor::QueryInterface (const acfIID& iid, void** ppOut)
{
    return giveOwnInterface (this, IID_IAAXHostProcessorV1, iid, ppOut);
}

AAX_CHostProcessor::~AAX_CHostProcessor()
{
    // Runs Uninitialize so the effect reference is released even if the host never uninitialised
    // the processor; because it nulls its pointers, an earlier call makes this one do nothing.
    Uninitialize();
}

AAX_Result AAX_CHostProcessor::Initialize (IACFUnknown* iController)
{
    if (iController == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;

    controller = new AAX_VController (iController);
    hostDelegate = new AAX_VHostProcessorDelegate (iController);
    // Null when the host gives no effect parameters; otherwise the reference is held until
    // Uninitialize.
    effectParameters = queryInterface<AAX_IEffectParameters> (iController, IID_IAAXEffectParametersV1);
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::Uninitialize()
{
    release (effectParameters);
    delete hostDelegate;
    hostDelegate = nullptr;
    delete controller;
    controller = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::InitOutputBounds (int64_t iSrcStart, int64_t iSrcEnd, int64_t* oDstStart, int64_t* oDstEnd)
{
    if (oDstStart == nullptr || oDstEnd == nullptr)
        return AAX_ERROR_PLUGIN_NULL_PARAMETER;

    sourceStart = iSrcStart;
    sourceEnd = iSrcEnd;
    // With the default translation a source of 1000 to 5000 gives a destination of 1000 to 5000,
    // so GetInputRange and GetOutputRange both give 4000; a subclass that changes the output
    // length changes only the destination pair.
    TranslateOutputBounds (sourceStart, sourceEnd, *oDstStart, *oDstEnd);
    destinationStart = *oDstStart;
    destinationEnd = *oDstEnd;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::TranslateOutputBounds (int64_t iSrcStart, int64_t iSrcEnd, int64_t& oDstStart, int64_t& oDstEnd)
{
    oDstStart = iSrcStart;
    oDstEnd = iSrcEnd;
    return AAX_SUCCESS;
}

AAX_Result AAX_CHostProcessor::SetLocation (int64_t iSample)
{
    location = iSample;
    return AAX_SUCCESS;
}

// The Pre and Post hooks succeed by default, so a subclass need override only the work itself,
// while RenderAudio and AnalyzeAudio fail until overridden.
AAX_Result AAX_CHostProcessor::RenderAudio (const float* const[], int32_t, float* const[], int32_t, int32_t*)   { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result AAX_CHostProcessor::PreRender (int32_t, int32_t, int32_t)                                            { return AAX_SUCCESS; }
AAX_Result AAX_CHostProcessor::PostRender()                                                                     { return AAX_SUCCESS; }
AAX_Result AAX_CHostProcessor::AnalyzeAudio (const float* const[], int32_t, int32_t*)                           { return AAX_ERROR_UNIMPLEMENTED; }
AAX_Result AAX_CHostProcessor::PreAnalyze (int32_t, int32_t)                                                    { return AAX_SUCCESS; }
AAX_Result AAX_CHostProcessor::PostAnalyze()                                                                    { return AAX_SUCCESS; }

AAX_Result AAX_CHostProcessor::GetAudio (const float* const inAudioIns[], int32_t inAudioInCount, int64_t inLocation, int32_t* ioNumSamples)
{
    // Before Initialize or after Uninitialize there is no delegate, which reports
    // AAX_ERROR_NULL_OBJECT rather than the delegate's AAX_ERROR_UNIMPLEMENTED, keeping the two
    // cases apart.
    return hostDelegate != nullptr ? hostDelegate->GetAudio (inAudioIns, inAudioInCount, inLocation, ioNumSamples)
                                   : AAX_ERROR_NULL_OBJECT;
}

int32_t AAX_CHostProcessor::GetSideChainInputNum()
{
    return hostDelegate != nullptr ? hostDelegate->GetSideChainInputNum() : 0;
}

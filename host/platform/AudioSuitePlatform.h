#pragma once

// The pieces of the offline-host platform SDK that the bridge uses, written
// from what the bridge needs of them. A build against the real SDK replaces
// this folder and nothing else.

#include <cstdint>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;

constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20009;

/** The host's side of an offline pass, as a host processor reaches it. */
class AAX_IHostProcessorDelegate
{
public:
    virtual ~AAX_IHostProcessorDelegate() = default;

    /** Fills the given input buffers with the selection's audio from an
        absolute sample position; may deliver fewer samples than asked and
        lowers ioNumSamples to what it delivered. */
    virtual AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                 int64_t inLocation, int32_t* ioNumSamples) = 0;
    virtual int32_t GetSideChainInputNum() = 0;
    virtual AAX_Result ForceAnalyze() = 0;
    virtual AAX_Result ForceProcess() = 0;
};

struct AAX_IController;

/** The plug-in instance of an effect, as its host processor sees it. The
    host initialises it with its controller before any pass. */
class AAX_IEffectParameters
{
public:
    virtual ~AAX_IEffectParameters() = default;
    virtual AAX_Result Initialize (AAX_IController*)    { return AAX_SUCCESS; }
};

/** What the host hands a new effect and a new host processor. */
struct AAX_IController
{
    AAX_IHostProcessorDelegate* hostProcessorDelegate = nullptr;
    AAX_IEffectParameters* effectParameters = nullptr;
    double sampleRate = 0;      // the session's rate; 0 when the host has not said
};

/**
    Base of an offline (AudioSuite) host processor: keeps the host's hostDelegate,
    the effect's parameters object, the selection's source range, the current
    location and the destination range.
*/
class AAX_CHostProcessor
{
public:
    virtual ~AAX_CHostProcessor() = default;

    virtual AAX_Result Initialize (AAX_IController* controller)
    {
        hostDelegate = controller != nullptr ? controller->hostProcessorDelegate : nullptr;
        effectParameters = controller != nullptr ? controller->effectParameters : nullptr;
        return AAX_SUCCESS;
    }

    virtual AAX_Result Uninitialize()       { return AAX_SUCCESS; }

    virtual AAX_Result InitOutputBounds (int64_t srcStart, int64_t srcEnd, int64_t* dstStart, int64_t* dstEnd)
    {
        sourceStart = srcStart;
        sourceEnd = srcEnd;
        TranslateOutputBounds (srcStart, srcEnd, destinationStart, destinationEnd);

        if (dstStart != nullptr)    *dstStart = destinationStart;
        if (dstEnd != nullptr)      *dstEnd = destinationEnd;
        return AAX_SUCCESS;
    }

    virtual AAX_Result SetLocation (int64_t newLocation)
    {
        location = newLocation;
        return AAX_SUCCESS;
    }

    virtual AAX_Result RenderAudio (const float* const[], int32_t, float* const[], int32_t, int32_t*)   { return AAX_SUCCESS; }
    virtual AAX_Result PreRender (int32_t, int32_t, int32_t)                                            { return AAX_SUCCESS; }
    virtual AAX_Result PostRender()                                                                     { return AAX_SUCCESS; }
    virtual AAX_Result AnalyzeAudio (const float* const[], int32_t, int32_t*)                           { return AAX_SUCCESS; }
    virtual AAX_Result PreAnalyze (int32_t, int32_t)                                                    { return AAX_SUCCESS; }
    virtual AAX_Result PostAnalyze()                                                                    { return AAX_SUCCESS; }
    virtual AAX_Result GetClipNameSuffix (int32_t, void*) const                                         { return AAX_ERROR_UNIMPLEMENTED; }

    virtual AAX_Result TranslateOutputBounds (int64_t srcStart, int64_t srcEnd, int64_t& dstStart, int64_t& dstEnd)
    {
        dstStart = srcStart;
        dstEnd = srcEnd;
        return AAX_SUCCESS;
    }

    virtual AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount, int64_t inLocation, int32_t* ioNumSamples)
    {
        return hostDelegate != nullptr ? hostDelegate->GetAudio (inAudioIns, inAudioInCount, inLocation, ioNumSamples)
                                   : AAX_ERROR_NULL_OBJECT;
    }

    virtual int32_t GetSideChainInputNum()
    {
        return hostDelegate != nullptr ? hostDelegate->GetSideChainInputNum() : 0;
    }

protected:
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate() const noexcept   { return hostDelegate; }
    AAX_IEffectParameters* GetEffectParameters() const noexcept             { return effectParameters; }
    int64_t GetSrcStart() const noexcept                                    { return sourceStart; }
    int64_t GetSrcEnd() const noexcept                                      { return sourceEnd; }
    int64_t GetLocation() const noexcept                                    { return location; }

private:
    AAX_IHostProcessorDelegate* hostDelegate = nullptr;
    AAX_IEffectParameters* effectParameters = nullptr;
    int64_t sourceStart = 0, sourceEnd = 0, location = 0, destinationStart = 0, destinationEnd = 0;
};

//==============================================================================
// Registration: what a plug-in describes to the host when it is scanned.

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty (int32_t property, int32_t value) = 0;
};

class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProperties (AAX_IPropertyMap* properties) = 0;
};

enum AAX_EProcPtrID : int32_t
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
    kAAX_ProcPtrID_Create_HostProcessor = 3
};

using AAX_CreateObjectProc = void* (*)();

class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_Result AddName (const char* name) = 0;
    virtual AAX_Result AddCategory (uint32_t category) = 0;
    virtual AAX_Result AddProcPtr (AAX_CreateObjectProc factory, AAX_EProcPtrID procID) = 0;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent (AAX_IComponentDescriptor* component) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result SetProperties (AAX_IPropertyMap* properties) = 0;
};

class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName (const char* name) = 0;
    virtual AAX_Result AddPackageName (const char* name) = 0;
    virtual AAX_Result SetPackageVersion (uint32_t version) = 0;
};

// Property numbers the bridge uses.
constexpr int32_t AAX_eProperty_ManufacturerID = 11;
constexpr int32_t AAX_eProperty_ProductID = 12;
constexpr int32_t AAX_eProperty_PlugInID_AudioSuite = 14;
constexpr int32_t AAX_eProperty_CanBypass = 60;
constexpr int32_t AAX_eProperty_AudioSuite101 = 101;
constexpr int32_t AAX_eProperty_NumberOfInputs = 113;
constexpr int32_t AAX_eProperty_NumberOfOutputs = 114;
constexpr int32_t AAX_eProperty_SupportsSideChainInput = 116;

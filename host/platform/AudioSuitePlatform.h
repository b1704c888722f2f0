#pragma once

// The pieces of the offline-host platform SDK that the bridge uses, with the
// SDK's names, signatures and meanings (reference counting, interfaces asked
// for by id, the defaults of the host processor), written from what the
// bridge needs of them. A build given the real SDK takes its headers here
// instead, and the bridge compiles unchanged against either.

#if LUMVARELLA_WITH_AAX_SDK

// The real SDK, when the build is given one.
#include <AAX_CEffectParameters.h>
#include <AAX_CHostProcessor.h>
#include <AAX_IACFController.h>
#include <AAX_IACFHostProcessorDelegate.h>
#include <AAX_ICollection.h>
#include <AAX_IComponentDescriptor.h>
#include <AAX_IController.h>
#include <AAX_IEffectDescriptor.h>
#include <AAX_IHostProcessorDelegate.h>
#include <AAX_IPropertyMap.h>
#include <AAX_UIDs.h>
#include <acfextras.h>     // comparison of interface ids

#else

#include <atomic>
#include <cstdint>
#include <cstring>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CSampleRate = float;

constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -20009;
constexpr AAX_Result AAX_ERROR_NOT_INITIALIZED = -20011;
constexpr AAX_Result AAX_ERROR_PLUGIN_NULL_PARAMETER = -20030;

//==============================================================================
// The component model: objects are reached through interfaces asked for by
// id, and live as long as someone holds a reference.

using ACFRESULT = int32_t;
using acfUInt32 = uint32_t;

struct acfUID
{
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};

using acfIID = acfUID;

inline bool operator== (const acfUID& a, const acfUID& b) noexcept   { return std::memcmp (&a, &b, sizeof (acfUID)) == 0; }

constexpr ACFRESULT ACF_OK = 0;
constexpr ACFRESULT ACF_E_NOINTERFACE = (ACFRESULT) 0x80004002;

class IACFUnknown
{
public:
    /** Gives out the interface with this id, with a reference the caller releases. */
    virtual ACFRESULT QueryInterface (const acfIID& iid, void** ppOut) = 0;
    virtual acfUInt32 AddRef() = 0;
    virtual acfUInt32 Release() = 0;
};

constexpr acfIID IID_IACFUnknown                  { 0x00000000, 0x0000, 0x0000, { 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
constexpr acfIID IID_IAAXControllerV1             { 0x9d5e3e3d, 0x52dc, 0x5efb, { 0x20, 0x18, 0xde, 0x1d, 0xe2, 0xe6, 0x3f, 0x4e } };
constexpr acfIID IID_IAAXHostProcessorDelegateV1  { 0x9d4e3d3d, 0x43dc, 0x5eda, { 0x82, 0x27, 0xe2, 0xf2, 0xf8, 0xd5, 0x6e, 0x8e } };
constexpr acfIID IID_IAAXHostProcessorDelegateV2  { 0xfb6de2c9, 0x29d0, 0x4683, { 0xb3, 0x48, 0xc7, 0x78, 0xf4, 0xcd, 0x62, 0x5b } };
constexpr acfIID IID_IAAXHostProcessorDelegateV3  { 0x5dfef2b3, 0x7027, 0x46b5, { 0xae, 0x3a, 0x27, 0x94, 0xc6, 0xe0, 0xa8, 0xa0 } };
constexpr acfIID IID_IAAXEffectParametersV1       { 0x964e333d, 0x334c, 0x533f, { 0xc2, 0xc7, 0x38, 0x34, 0xc3, 0xc2, 0x3e, 0x3e } };
constexpr acfIID IID_IAAXHostProcessorV1          { 0x964e3f3d, 0x434c, 0x5e3a, { 0xa2, 0xe7, 0xe8, 0xf4, 0xf3, 0xd2, 0x2e, 0x2e } };

/** The reference count of the plug-in's own objects: it starts at none,
    the first holder adds one, and the last release deletes the object. */
class CACFUnknown
{
public:
    virtual ~CACFUnknown() = default;

protected:
    acfUInt32 addReference() noexcept       { return ++references; }

    acfUInt32 releaseReference() noexcept
    {
        const auto left = --references;

        if (left == 0)
            delete this;

        return left;
    }

private:
    std::atomic<acfUInt32> references { 0 };
};

//==============================================================================
// What the host implements, reached through the unknown it hands a plug-in.

/** The host's controller of one effect instance (the part the bridge uses). */
class AAX_IACFController : public IACFUnknown
{
public:
    virtual AAX_Result GetSampleRate (AAX_CSampleRate* outSampleRate) const = 0;
};

/** The host's side of an offline pass. */
class AAX_IACFHostProcessorDelegate : public IACFUnknown
{
public:
    /** Fills the given input buffers with the selection's audio from an
        absolute sample position; may deliver fewer samples than asked and
        lowers ioNumSamples to what it delivered. */
    virtual AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                 int64_t inLocation, int32_t* ioNumSamples) = 0;
    virtual int32_t GetSideChainInputNum() = 0;
};

class AAX_IACFHostProcessorDelegate_V2 : public AAX_IACFHostProcessorDelegate
{
public:
    virtual AAX_Result ForceAnalyze() = 0;
};

class AAX_IACFHostProcessorDelegate_V3 : public AAX_IACFHostProcessorDelegate_V2
{
public:
    virtual AAX_Result ForceProcess() = 0;
};

//==============================================================================
// The plug-in's views of those host interfaces.

class AAX_IController
{
public:
    virtual ~AAX_IController() = default;
    virtual AAX_Result GetSampleRate (AAX_CSampleRate* outSampleRate) const = 0;
};

class AAX_IHostProcessorDelegate
{
public:
    virtual ~AAX_IHostProcessorDelegate() = default;
    virtual AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                 int64_t inLocation, int32_t* ioNumSamples) = 0;
    virtual int32_t GetSideChainInputNum() = 0;
    virtual AAX_Result ForceAnalyze() = 0;
    virtual AAX_Result ForceProcess() = 0;
};

/** The controller as the host's unknown gives it; inert when it gives none. */
class AAX_VController final : public AAX_IController
{
public:
    explicit AAX_VController (IACFUnknown* unknown);
    ~AAX_VController() override;
    AAX_Result GetSampleRate (AAX_CSampleRate* outSampleRate) const override;

private:
    AAX_IACFController* controller = nullptr;
};

/** The delegate as the host's unknown gives it, in whichever versions. */
class AAX_VHostProcessorDelegate final : public AAX_IHostProcessorDelegate
{
public:
    explicit AAX_VHostProcessorDelegate (IACFUnknown* unknown);
    ~AAX_VHostProcessorDelegate() override;

    AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                         int64_t inLocation, int32_t* ioNumSamples) override;
    int32_t GetSideChainInputNum() override;
    AAX_Result ForceAnalyze() override;
    AAX_Result ForceProcess() override;

private:
    AAX_IACFHostProcessorDelegate* delegateV1 = nullptr;
    AAX_IACFHostProcessorDelegate_V2* delegateV2 = nullptr;
    AAX_IACFHostProcessorDelegate_V3* delegateV3 = nullptr;
};

//==============================================================================
// The plug-in's objects that the host creates and drives.

/** One effect instance (the effect's parameters object). The host hands it
    its unknown once, and uninitialises it before its last release. */
class AAX_IEffectParameters : public IACFUnknown,
                              public CACFUnknown
{
public:
    virtual AAX_Result Initialize (IACFUnknown* iController) = 0;
    virtual AAX_Result Uninitialize() = 0;

    ACFRESULT QueryInterface (const acfIID& iid, void** ppOut) override;
    acfUInt32 AddRef() override                 { return addReference(); }
    acfUInt32 Release() override                { return releaseReference(); }
};

class AAX_CEffectParameters : public AAX_IEffectParameters
{
public:
    AAX_CEffectParameters() = default;
    ~AAX_CEffectParameters() override;

    AAX_Result Initialize (IACFUnknown* iController) override;
    AAX_Result Uninitialize() override;

    AAX_IController* Controller()                   { return controller; }
    const AAX_IController* Controller() const       { return controller; }

protected:
    /** Called at the end of Initialize, once the controller is there. */
    virtual AAX_Result EffectInit()                 { return AAX_SUCCESS; }

private:
    AAX_IController* controller = nullptr;
};

/** An offline (AudioSuite) host processor, as the host holds it. */
class AAX_IHostProcessor : public IACFUnknown,
                           public CACFUnknown
{
public:
    virtual AAX_Result Initialize (IACFUnknown* iController) = 0;
    virtual AAX_Result Uninitialize() = 0;
    virtual AAX_Result InitOutputBounds (int64_t iSrcStart, int64_t iSrcEnd, int64_t* oDstStart, int64_t* oDstEnd) = 0;
    virtual AAX_Result SetLocation (int64_t iSample) = 0;
    virtual AAX_Result RenderAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                    float* const iAudioOuts[], int32_t iAudioOutCount, int32_t* ioWindowSize) = 0;
    virtual AAX_Result PreRender (int32_t inAudioInCount, int32_t iAudioOutCount, int32_t iWindowSize) = 0;
    virtual AAX_Result PostRender() = 0;
    virtual AAX_Result AnalyzeAudio (const float* const inAudioIns[], int32_t inAudioInCount, int32_t* ioWindowSize) = 0;
    virtual AAX_Result PreAnalyze (int32_t inAudioInCount, int32_t iWindowSize) = 0;
    virtual AAX_Result PostAnalyze() = 0;

    ACFRESULT QueryInterface (const acfIID& iid, void** ppOut) override;
    acfUInt32 AddRef() override                 { return addReference(); }
    acfUInt32 Release() override                { return releaseReference(); }
};

/**
    Base of an offline host processor: takes the controller, the host's
    delegate and the effect from the unknown the host initialises it with
    (holding a reference to the effect until it is uninitialised), and keeps
    the selection's source range, the destination range and the location.
    Rendering and analysis are the subclass's: by default they fail.
*/
class AAX_CHostProcessor : public AAX_IHostProcessor
{
public:
    AAX_CHostProcessor() = default;
    ~AAX_CHostProcessor() override;

    AAX_Result Initialize (IACFUnknown* iController) override;
    AAX_Result Uninitialize() override;
    AAX_Result InitOutputBounds (int64_t iSrcStart, int64_t iSrcEnd, int64_t* oDstStart, int64_t* oDstEnd) override;
    AAX_Result SetLocation (int64_t iSample) override;
    AAX_Result RenderAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                            float* const iAudioOuts[], int32_t iAudioOutCount, int32_t* ioWindowSize) override;
    AAX_Result PreRender (int32_t inAudioInCount, int32_t iAudioOutCount, int32_t iWindowSize) override;
    AAX_Result PostRender() override;
    AAX_Result AnalyzeAudio (const float* const inAudioIns[], int32_t inAudioInCount, int32_t* ioWindowSize) override;
    AAX_Result PreAnalyze (int32_t inAudioInCount, int32_t iWindowSize) override;
    AAX_Result PostAnalyze() override;

    AAX_IEffectParameters* GetEffectParameters()                    { return effectParameters; }
    AAX_IHostProcessorDelegate* GetHostProcessorDelegate()          { return hostDelegate; }
    int64_t GetLocation() const                                     { return location; }
    int64_t GetInputRange() const                                   { return sourceEnd - sourceStart; }
    int64_t GetOutputRange() const                                  { return destinationEnd - destinationStart; }
    int64_t GetSrcStart() const                                     { return sourceStart; }
    int64_t GetSrcEnd() const                                       { return sourceEnd; }
    int64_t GetDstStart() const                                     { return destinationStart; }
    int64_t GetDstEnd() const                                       { return destinationEnd; }

protected:
    virtual AAX_Result TranslateOutputBounds (int64_t iSrcStart, int64_t iSrcEnd, int64_t& oDstStart, int64_t& oDstEnd);
    virtual AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount, int64_t inLocation, int32_t* ioNumSamples);
    virtual int32_t GetSideChainInputNum();

    AAX_IController* Controller()                                   { return controller; }
    AAX_IHostProcessorDelegate* HostProcessorDelegate()             { return hostDelegate; }
    AAX_IEffectParameters* EffectParameters()                       { return effectParameters; }

private:
    AAX_IController* controller = nullptr;
    AAX_IHostProcessorDelegate* hostDelegate = nullptr;
    AAX_IEffectParameters* effectParameters = nullptr;
    int64_t sourceStart = 0, sourceEnd = 0, destinationStart = 0, destinationEnd = 0, location = 0;
};

//==============================================================================
// Registration: what a plug-in describes to the host when it is scanned. The
// host owns the descriptors and maps it hands out.

using AAX_CPropertyValue = int32_t;
using AAX_CSelector = uint32_t;

// The property numbers the bridge uses.
enum AAX_EProperty : int32_t
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_UsesRandomAccess = 101,
    AAX_eProperty_NumberOfInputs = 113,
    AAX_eProperty_NumberOfOutputs = 114,
    AAX_eProperty_SupportsSideChainInput = 116
};

enum AAX_CProcPtrID : int32_t
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
    kAAX_ProcPtrID_Create_HostProcessor = 3
};

class AAX_IPropertyMap
{
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty (AAX_EProperty inProperty, AAX_CPropertyValue inValue) = 0;
};

class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;
    virtual AAX_IPropertyMap* NewPropertyMap() const = 0;

    /** Describes one of the component's processing entries by its properties. */
    virtual AAX_Result AddProcessProc (AAX_IPropertyMap* inProperties, AAX_CSelector* outProcIDs = nullptr,
                                       int32_t inProcIDsSize = 0) = 0;
};

class AAX_IEffectDescriptor
{
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent (AAX_IComponentDescriptor* inComponentDescriptor) = 0;
    virtual AAX_Result AddName (const char* inPlugInName) = 0;
    virtual AAX_Result AddCategory (uint32_t inCategory) = 0;
    virtual AAX_Result AddProcPtr (void* inProcPtr, AAX_CProcPtrID inProcID) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result SetProperties (AAX_IPropertyMap* inProperties) = 0;
};

class AAX_ICollection
{
public:
    virtual ~AAX_ICollection() = default;
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect (const char* inEffectID, AAX_IEffectDescriptor* inEffectDescriptor) = 0;
    virtual AAX_Result SetManufacturerName (const char* inPackageName) = 0;
    virtual AAX_Result AddPackageName (const char* inPackageName) = 0;
    virtual AAX_Result SetPackageVersion (uint32_t inVersion) = 0;
};

#endif

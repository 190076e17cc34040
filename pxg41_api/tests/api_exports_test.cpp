// The shared library as a caller links it: soname 1, every pxg function of
// the public header exported, nothing of the internals.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Ties the loaded library to one scope. A failed load doesn't throw but leaves the handle null, so
// a test must check it before any lookup: in glibc a null handle means RTLD_DEFAULT, and dlsym
// would search the test program instead.
struct Library {
  void* handle = nullptr;
  Library() {
    // RTLD_LOCAL keeps its symbols out of the test's own lookups.
    const std::string path = std::string(PXG_BINARY_DIR) + "/pxg41_api/libpxg_api.so.1";
    // RTLD_NOW resolves every undefined function at load, so a missing dependency fails here and
    // not at a later call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Pointers obtained through dlsym, and static strings inside the library, may dangle once this
  // has run.
  ~Library() {
    if (handle) dlclose(handle);
  }
};

TEST(ApiExports, SharedLibraryExportsThePxgFunctionsOnly) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  const char* exported[] = {
      "pxgGetAPIVersion",      "pxgGetDeviceList",         "pxgGetDeviceList2",
      "pxgOpenDevice",         "pxgOpenDeviceBySerial",    "pxgCloseDevice",
      "pxgPreset",             "pxgAbort",                 "pxgGetSerialNumber",
      "pxgGetDeviceType",      "pxgGetFirmwareVersion",    "pxgReadTemperature",
      "pxgGetUSBStatus",       "pxgSetRFOutputState",      "pxgGetRFOutputState",
      "pxgSetTimebase",        "pxgGetTimebase",           "pxgSetTimebaseOffset",
      "pxgGetTimebaseOffset",  "pxgSetFrequency",          "pxgGetFrequency",
      "pxgSetSampleRate",      "pxgGetSampleRate",         "pxgGetOutputRate",         "pxgSetLevel",
      "pxgGetLevel",           "pxgSetAtten",              "pxgGetIQScale",
      "pxgSetIQOffset",        "pxgGetIQOffset",           "pxgSetDigitalTuning",
      "pxgGetDigitalTuning",   "pxgSetTriggerLength",      "pxgGetTriggerLength",
      "pxgSetImbalanceCorrectionMode", "pxgRecal",         "pxgSubmitIQ",
      "pxgSubmitTrigger",      "pxgFlush",                 "pxgFlushAndWait",
      "pxgOutputWaveform",     "pxgIsWaveformActive",      "pxgRepeatWaveform",
      "pxgOutputCW",           "pxgSetImpairAdd",          "pxgSetImpairMul",
      "pxgClearImpair",        "pxgEnablePowerSavingCpuMode", "pxgIsPowerSavingCpuModeEnabled",
      "pxgGetErrorString",
  };
  // EXPECT rather than ASSERT, so one run lists each missing name.
  for (const char* name : exported) EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;

  // Internal names, C++ and C alike, stay hidden.
  const char* hidden[] = {
      "_ZN3pxg6DeviceC1Ev", "_ZN3pxg6Device4OpenEi", "_Z16GetAllUSBDevicesb", "_Z16InitializeLibUSBv",
      "_Z11SystemSleepi",   "_ZN3pxg16UsbRegistryMutexEv",
  };
  // Mangled names carry the parameter types: _ZN3pxg6Device4OpenEi is pxg::Device::Open(int). When
  // a signature changes, update its string too, since a stale one is null whatever the library
  // exports.
  for (const char* name : hidden) EXPECT_EQ(dlsym(lib.handle, name), nullptr) << name;

  using VersionFn = const char* (*)();
  // Nothing checks this cast against the real function, so VersionFn must match its declaration.
  auto version = reinterpret_cast<VersionFn>(dlsym(lib.handle, "pxgGetAPIVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "1.1.1");
}

}  // namespace

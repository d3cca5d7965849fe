/*
 * Translates volume and mute changes into parameters of two processors, the meter and the headset
 * graph. The limit command does more: GetRemapGain stores the scalar, ApplyRemapGain or
 * ApplyHeadroomGain stores a gain, and the next SetHardwareVolume works both into the graph. Its
 * steps build on one another, partly through members and partly through parameters read back from
 * the graph, so their order matters. A volume-limit target of 0 means no limit throughout.
 */
#include "volume/DosimetryVolumeCommands.h"

#include <limits>

#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

#define OX_VOLUME_LOG(level, ...) OX_LOG2(level, ::ox::kLogArea_Control, ::ox::kLogArea_Volume, __VA_ARGS__)

using corvail::FourCC;

constexpr uint32_t kMeter = FourCC("splm");
constexpr uint32_t kGraph = FourCC("dspg");
constexpr float kLowestFloat = std::numeric_limits<float>::lowest();

uint32_t VolumeLimitTarget() { return GetCachedSaldorSettings().mValue2.load(std::memory_order_relaxed); }

}  // namespace

void DosimetryVolumeCommand::SetHardwareVolume(float hardwareDB, float scalar) {
  OX_VOLUME_LOG(kLogLevel_Details, "PlaybackDosimetry : Changing Volume : %.2fdB %p", static_cast<double>(hardwareDB),
                static_cast<const void*>(this));
  SetParameterOnProcessor(kMeter, 0, hardwareDB);
  SetParameterOnProcessor(kMeter, 12, scalar);
}

void DosimetryVolumeCommand::SetMute(bool unmute) {
  OX_VOLUME_LOG(kLogLevel_Details, "PlaybackDosimetry : %s MRSPL %p", unmute ? "Unmute" : "Mute",
                static_cast<const void*>(this));
  // Unmuting waits for the next hardware volume.
  if (!unmute) SetParameterOnProcessor(kMeter, 0, kLowestFloat);
}

void HeadsetGraphVolumeCommand::SetHardwareVolume(float hardwareDB, float scalar) {
  OX_VOLUME_LOG(kLogLevel_Info, "HeadsetGraph : Changing Volume : %.2f dB | Scalar : %.2f | %p",
                static_cast<double>(hardwareDB), static_cast<double>(scalar), static_cast<const void*>(this));
  SetParameterOnProcessor(kGraph, FourCC("hwvo"), hardwareDB);
  SetParameterOnProcessor(kGraph, FourCC("scvo"), scalar);
}

void HeadsetGraphVolumeCommand::SetMute(bool unmute) {
  OX_VOLUME_LOG(kLogLevel_Info, "HeadsetGraph : %s %p", unmute ? "Unmute" : "Mute", static_cast<const void*>(this));
  if (!unmute) SetParameterOnProcessor(kGraph, FourCC("hwvo"), kLowestFloat);
}

float HeadsetGraphVolumeCommand::ReadParameter(uint32_t parameterID, float defaultValue) {
  // The default goes in first, so a GetParameter call that writes nothing yields it.
  float value = defaultValue;
  GetParameter(kGraph, parameterID, value);
  return value;
}

uint32_t HeadsetGraphVolumeCommand::ReadProperty(uint32_t propertyID) {
  uint32_t value = 0;
  GetProperty(propertyID, &value);
  return value;
}

float HeadsetGraphVolumeLimitCommand::EQGain() {
  return ReadProperty(FourCC("byeq")) != 0 ? 0.0f : ReadParameter(FourCC("ggeq"), 0.0f);
}

bool HeadsetGraphVolumeLimitCommand::LimiterBypassed() { return ReadProperty(FourCC("byhl")) != 0; }

void HeadsetGraphVolumeLimitCommand::SetHardwareVolume(float hardwareDB, float scalar) {
  HeadsetGraphVolumeCommand::SetHardwareVolume(hardwareDB, scalar);
  mGraphMaximumVolume = ReadParameter(FourCC("mpvo"), mGraphMaximumVolume);
  ApplyRemapGains();
  ApplyVolumeLimit();
  ResetSecondRemapGain();
  // Comes last because it reads back 'rmgd' and 'rmg2' and adds mLoudnessTarget, which the three
  // steps above have just set.
  ApplyLimiterVolume(hardwareDB);
}

void HeadsetGraphVolumeLimitCommand::ApplyRemapGains() {
  float attenuation = LimiterBypassed() ? 0.0f : (1.0f - mVolumeScalar) * 20.0f;
  if (VolumeLimitTarget() == 0) attenuation = 0.0f;
  OX_VOLUME_LOG(kLogLevel_Note, "Total Remap Gain is %f", static_cast<double>(attenuation + mRemapGain));
  // With a scalar of 0.5, a target set and the limiter not bypassed, attenuation is 10 and setting
  // is -11.5, so 'hmcr' gets its ceiling of -20. At 0.05 setting is -20.5 and 'hmcr' follows it.
  const float setting = -1.5f - attenuation;
  SetParameterOnProcessor(kGraph, FourCC("hgft"), setting);
  SetParameterOnProcessor(kGraph, FourCC("hmcr"), setting < -20.0f ? setting : -20.0f);
  SetParameterOnProcessor(kGraph, FourCC("rmgd"), attenuation + mRemapGain);
}

void HeadsetGraphVolumeLimitCommand::ResetSecondRemapGain() { SetParameterOnProcessor(kGraph, FourCC("rmg2"), 0.0f); }

void HeadsetGraphVolumeLimitCommand::ApplyVolumeLimit() {
  // The default takes off the 13 that is added back, so without a reading the gain stays as it
  // was: 100 gives 87, then 100 again.
  mSPLGain = ReadParameter(FourCC("spso"), mSPLGain - 13.0f) + 13.0f;
  const uint32_t target = VolumeLimitTarget();
  struct Band {
    uint32_t last;
    float limiter;
    uint32_t normalisation;
  };
  // Must stay in ascending order, as the first row whose last is not below the target wins: 79
  // gives -16.5 and 'ln80', 80 gives -11.5 and 'ln80', 82 gives -11.5 and 'ln85'. Above 95 no row
  // matches and the defaults below hold.
  static const Band kBands[] = {
      {75, -16.5f, FourCC("ln75")}, {79, -16.5f, FourCC("ln80")}, {80, -11.5f, FourCC("ln80")},
      {84, -11.5f, FourCC("ln85")}, {85, -6.5f, FourCC("ln85")},  {89, -6.5f, FourCC("ln90")},
      {90, -1.5f, FourCC("ln90")},  {95, -1.5f, FourCC("ln95")},
  };
  float limiter = -1.5f;
  uint32_t normalisation = FourCC("ln00");
  if (target != 0) {
    for (const Band& band : kBands) {
      if (target <= band.last) {
        limiter = band.limiter;
        normalisation = band.normalisation;
        break;
      }
    }
  }
  SetParameterOnProcessor(kGraph, FourCC("hlft"), limiter);
  if (target == 0) {
    SetParameterOnProcessor(kGraph, FourCC("lnmg"), ReadParameter(FourCC("ln00"), 0.0f));
    // Cleared because ApplyLimiterVolume adds it even when there is no limit.
    mLoudnessTarget = 0.0f;
    if (ReadProperty(FourCC("byln")) != 1) {
      const uint32_t bypass = 1;
      SetProperty(kGraph, FourCC("byln"), &bypass, sizeof(bypass));
    }
    SetParameterOnProcessor(kGraph, FourCC("lkfs"), 0.0f);
    return;
  }
  SetParameterOnProcessor(kGraph, FourCC("lnmg"), ReadParameter(normalisation, 0.0f));
  mLoudnessTarget = static_cast<float>(target) - mSPLGain - ReadParameter(FourCC("lnlm"), 0.0f);
  OX_VOLUME_LOG(kLogLevel_Note, "HeadsetGraph : SPL Gain : %.2fdB SPLTarget :  %.2udB LoudnessTarget :  %.2fdB",
                static_cast<double>(mSPLGain), target, static_cast<double>(mLoudnessTarget));
  SetParameterOnProcessor(kGraph, FourCC("lkfs"), mLoudnessTarget);
}

void HeadsetGraphVolumeLimitCommand::ApplyLimiterVolume(float hardwareDB) {
  float boost = LimiterBypassed() ? 0.0f : (mVolumeScalar - 1.0f) * 20.0f;
  if (VolumeLimitTarget() == 0) boost = 0.0f;
  const float eq = EQGain();
  const float remap = ReadParameter(FourCC("rmgd"), 0.0f);
  const float second = ReadParameter(FourCC("rmg2"), 0.0f);
  // boost undoes the attenuation that ApplyRemapGains put into 'rmgd': at scalar 0.5 with a remap
  // gain of 3, 13 is read back and boost is -10, which leaves 3.
  SetParameterOnProcessor(kGraph, FourCC("hlvo"), boost + (eq + (((remap + mLoudnessTarget) + second) + hardwareDB)));
}

float HeadsetGraphVolumeLimitCommand::GetRemapGain(float scalar) {
  mVolumeScalar = scalar;
  const uint32_t target = VolumeLimitTarget();
  if (target == 0) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "no reduction\n");
    return 0.0f;
  }
  // Flat at 2 up to 0.89, then falls in a line to 0 at full scalar; 0.945 gives 1.
  const float knee = scalar > 0.89f ? 2.0f * (1.0f - scalar) / (1.0f - 0.89f) : 2.0f;
  const float slope = LimiterBypassed() ? 2.5f : 4.0f;
  const float eq = EQGain();
  const float level = ReadParameter(FourCC("lnlm"), 0.0f);
  // Scalar 0.5, target 80, SPL gain 100, level and eq 0 and slope 4 give 2 + 10 - 2 = 10.
  const float delta =
      knee + (((scalar - 1.0f) * (static_cast<float>(target) - mSPLGain - level)) - eq - slope * scalar);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "VLT remapper delta is %f", static_cast<double>(delta));
  return delta;
}

float HeadsetGraphVolumeLimitCommand::GetVolumeLimitAttenuation(float softwareDB) {
  const uint32_t target = VolumeLimitTarget();
  if (target == 0) return 0.0f;
  const float offset = ReadParameter(FourCC("w2sp"), 0.0f);
  const float slope = ReadParameter(FourCC("w2cu"), 1.0f);
  const float level = offset + slope * softwareDB;
  const float limit = static_cast<float>(target);
  // Dividing by slope turns the excess back into software decibels: offset 110, slope 2 and -10 dB
  // give level 90, so a target of 85 yields -2.5. The slope default of 1 keeps the division
  // defined without a reading.
  return level > limit ? (limit - level) / slope : 0.0f;
}

}  // namespace ox

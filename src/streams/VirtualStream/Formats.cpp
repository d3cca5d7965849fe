// The virtual stream's format lists (culling and client mapping) and the translation between a
// client format and the physical format that carries it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Stream;
// The array reference of five chars accepts only a four-character literal plus its terminator, so
// a code of the wrong length fails to compile.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr uint32_t kFloatFlag = 0x1;
constexpr uint32_t kPackedFlag = 0x8;
constexpr uint32_t kNonInterleavedFlag = 0x20;
constexpr uint32_t kNonMixableFlag = 0x40;
constexpr double kAC3Rate = 48000.0;

// A status is shown as a four-character code in the logs, the same way format IDs and selectors
// are written here.
std::string StatusText(CorvailStatus status) { return FourCCToString(static_cast<uint32_t>(status)); }

bool IsAC3(const CorvailStreamBasicDescription& f) { return f.mFormatID == FC("ac-3") || f.mFormatID == FC("cac3"); }
// Float LPCM fails this test on purpose: the culling rules built on it judge channel counts and
// bit depths of integer formats and leave float entries alone.
bool IsIntegerLPCM(const CorvailStreamBasicDescription& f) {
  return f.mFormatID == FC("lpcm") && (f.mFormatFlags & kFloatFlag) == 0;
}
// Both ends are inclusive, so a fixed-rate range such as 48000 to 48000 contains 48000. A NaN rate
// lies in no range, since both comparisons are false.
bool RangeContains(const CorvailValueRange& range, double rate) {
  return range.mMinimum <= rate && rate <= range.mMaximum;
}
bool HasIntegerLPCMWithChannels(const StreamFormatList& list, uint32_t channels) {
  return std::any_of(list.begin(), list.end(), [channels](const CorvailStreamRangedDescription& f) {
    return IsIntegerLPCM(f.mFormat) && f.mFormat.mChannelsPerFrame == channels;
  });
}

// The multi-channel policy turned into separate yes/no rules. MakeCullingFlags fills it from the
// uncut list, CullsRanged applies it to one entry at a time, and Describe renders it for the log.
// mCullStereoAndMonoLPCM is not consulted by Culls: InitializeStreamFormats handles it as a later
// step, because that decision needs the whole remaining list.
struct MultiChannelCullingFlags {
  bool mCullAC3 = false;
  bool mCullMultiChannelLPCM = false;
  bool mCullStereoAndMonoLPCM = false;
  // The 6- and 8-channel flags are exceptions within mCullMultiChannelLPCM and may be set only
  // together with it. InitializeStreamFormats asserts this after the flags are made.
  bool mCull6Channel = false;
  bool mCull8Channel = false;
  bool mCullAtmos = false;
  // When set, AC-3 entries survive only if their rate range holds this rate. It is set only while
  // mCullAC3 is false.
  Option<double> mOnlyAC3Rate;

  std::string Describe() const {
    std::vector<std::string> parts;
    if (mCullAC3) parts.emplace_back("cull AC-3");
    if (mOnlyAC3Rate) parts.emplace_back("cull non-48k AC-3");
    if (mCullAtmos) parts.emplace_back("cull Atmos");
    if (mCullMultiChannelLPCM) {
      std::string part = "cull multi-channel LPCM";
      // A channel count whose own flag is clear is an exception to the rule. With mCull6Channel
      // set and mCull8Channel clear the text reads "cull multi-channel LPCM, except 8-channel".
      if (!(mCull6Channel && mCull8Channel)) {
        part += ", except ";
        part += mCull6Channel ? "8-channel" : mCull8Channel ? "6-channel" : "6- and 8-channel";
      }
      parts.push_back(part);
    }
    if (mCullStereoAndMonoLPCM) parts.emplace_back("cull stereo and mono LPCM");
    // The two channel-count flags count as set here although they have no text of their own, so
    // either one alone gives an empty string instead of "cull none".
    const bool anySet = mCullAC3 || mOnlyAC3Rate || mCullAtmos || mCullMultiChannelLPCM || mCullStereoAndMonoLPCM ||
                        mCull6Channel || mCull8Channel;
    if (!anySet) return "cull none";
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
    return text;
  }

  // The tests run from the most specific family to the general one, and the first that applies
  // decides. Float LPCM, integer LPCM of one or two channels and formats of other families fall
  // through to false.
  bool Culls(const CorvailStreamBasicDescription& f) const {
    if (IsAC3(f)) return mCullAC3;
    if (VirtualStream::IsBitstreamFormat(f.mFormatID)) return mCullAtmos;
    // These three IDs are culled under every policy, even when all flags are false.
    if (f.mFormatID == FC("mtat") || f.mFormatID == FC("mtbt") || f.mFormatID == FC("mtct")) return true;
    if (!IsIntegerLPCM(f) || f.mChannelsPerFrame <= 2) return false;
    // Six and eight channels are decided by their own flags, so the general flag reaches only the
    // other counts above two. With only the general flag set, a 4-channel integer format goes and
    // a 6-channel one stays.
    if (f.mChannelsPerFrame == 6) return mCull6Channel;
    if (f.mChannelsPerFrame == 8) return mCull8Channel;
    return mCullMultiChannelLPCM;
  }

  bool CullsRanged(const CorvailStreamRangedDescription& f) const {
    // The rate rule needs the range, which Culls does not see. With 48000 as the only rate, an
    // AC-3 entry ranging over 32000 to 44100 is culled and one ranging over 32000 to 48000 is
    // kept.
    if (IsAC3(f.mFormat) && !mCullAC3 && mOnlyAC3Rate) return !RangeContains(f.mSampleRateRange, mOnlyAC3Rate.Value());
    return Culls(f.mFormat);
  }
};

// Must be given the list before any culling: the presence of 6- and 8-channel integer LPCM and of
// 48 kHz AC-3 decides which rules are switched on. The two conditions after the switch apply to
// every policy, including those that set nothing in it.
MultiChannelCullingFlags MakeCullingFlags(uint32_t policy, const StreamFormatList& list, bool ac3Simulated,
                                          bool atmosAllowed, bool streamFormatPreference) {
  MultiChannelCullingFlags flags;
  const bool has6 = HasIntegerLPCMWithChannels(list, 6);
  const bool has8 = HasIntegerLPCMWithChannels(list, 8);
  switch (policy) {
    case 0:
      flags.mCullAC3 = ac3Simulated;
      flags.mCullStereoAndMonoLPCM = streamFormatPreference;
      break;
    case 3:
    case 6:
      // AC-3 gives way as soon as the list offers 6- or 8-channel integer LPCM. With 6-channel
      // LPCM and no 8-channel one, AC-3 is culled, 6-channel is kept, and the remaining counts
      // above two are culled.
      flags.mCullAC3 = has6 || has8 || ac3Simulated;
      flags.mCullMultiChannelLPCM = true;
      flags.mCull6Channel = !has6;
      flags.mCull8Channel = !has8;
      flags.mCullStereoAndMonoLPCM = streamFormatPreference;
      // The only difference between policies 3 and 6.
      flags.mCullAtmos = policy == 6;
      break;
    case 4:
      flags.mCullMultiChannelLPCM = flags.mCull6Channel = flags.mCull8Channel = true;
      flags.mCullStereoAndMonoLPCM = streamFormatPreference;
      flags.mCullAtmos = true;
      break;
    // The stream format preference has no effect under this policy. Integer LPCM above two
    // channels, AC-3 and the bitstream family all go, so stereo and mono must stay available.
    case 5:
      flags.mCullAC3 = flags.mCullMultiChannelLPCM = flags.mCull6Channel = flags.mCull8Channel = true;
      flags.mCullAtmos = true;
      break;
    default:  // 1, 2 and above 6 cull nothing
      break;
  }
  // Overrides the policy: even one that culls nothing loses the bitstream formats when they are
  // not allowed.
  if (!atmosAllowed) flags.mCullAtmos = true;
  const bool ac3At48k = std::any_of(list.begin(), list.end(), [](const CorvailStreamRangedDescription& f) {
    return IsAC3(f.mFormat) && RangeContains(f.mSampleRateRange, kAC3Rate);
  });
  // Set only when some AC-3 entry can run at 48 kHz, so the rate rule never removes the last AC-3
  // format. A list whose AC-3 entries all stop at 44100 keeps them.
  if (!flags.mCullAC3 && ac3At48k) flags.mOnlyAC3Rate = Option<double>(kAC3Rate);
  return flags;
}

template <class Predicate>
void RemoveAndLog(StreamFormatList& list, Predicate culls) {
  // Survivors keep their relative order. That matters later, because FindCorrespondingFormat
  // returns the first match.
  StreamFormatList kept;
  for (const CorvailStreamRangedDescription& format : list) {
    if (culls(format)) {
      OX_LOG_MINUTIAE(kArea, "Culled stream format: %s", StreamRangedFormatToString(format).c_str());
    } else {
      kept.push_back(format);
    }
  }
  list.swap(kept);
}

// The replacements of one rate and channel count: their rate ranges by minimum, each with the
// largest maximum of the ranges up to it, so that whether one of them holds a range is a search.
struct ReplacementRanges {
  // Sorted by minimum, then by maximum, before the first call of Holds, which searches it by
  // bisection.
  std::vector<std::pair<double, double>> mByMinimum;
  // mReach[i] is the largest maximum among entries 0 to i, so it has the same length as mByMinimum
  // once CullBitDepth has filled it.
  std::vector<double> mReach;

  // Only entries whose minimum is at or below the wanted minimum can hold the range, and they form
  // a prefix of the sorted list. For entries 8000 to 48000 and 44100 to 44100, the reach is 48000
  // twice. A wanted range of 44100 to 48000 finds a prefix of two with reach 48000 and is held, by
  // the first entry.
  bool Holds(const CorvailValueRange& inRange) const {
    const auto after = std::upper_bound(mByMinimum.begin(), mByMinimum.end(), inRange.mMinimum,
                                        [](double inMinimum, const std::pair<double, double>& inEntry) {
                                          return inMinimum < inEntry.first;
                                        });
    const size_t count = static_cast<size_t>(after - mByMinimum.begin());
    // A count of zero means every replacement starts above the wanted minimum; the test also keeps
    // the index from wrapping below zero.
    return count != 0 && inRange.mMaximum <= mReach[count - 1];
  }
};

// p = 1 culls deeper than 16 bits, p = 0 shallower than 24, where a replacement exists: an
// integer format of the other depth at the same rate and channel count whose rate range holds
// the format's. In n log n, for lists of any length.
void CullBitDepth(StreamFormatList& list, uint32_t policy) {
  // An unknown policy leaves the list as it is. The assertion is raised only when there is an
  // integer LPCM entry the policy would have had to judge.
  if (policy != 0 && policy != 1) {
    if (std::any_of(list.begin(), list.end(), [](const CorvailStreamRangedDescription& e) { return IsIntegerLPCM(e.mFormat); })) {
      OX_ASSERT(kArea, false, "Unhandled case in switch");
    }
    return;
  }
  // A replacement has at most 16 bits for policy 1 and at least 24 for policy 0, so it is never a
  // candidate itself. Whatever justifies a removal therefore remains in the list.
  const auto isReplacement = [policy](const CorvailStreamBasicDescription& inFormat) {
    return IsIntegerLPCM(inFormat) && (policy == 1 ? inFormat.mBitsPerChannel <= 16 : inFormat.mBitsPerChannel >= 24);
  };
  // Keyed by exact rate and channel count, so an entry is compared only with replacements that
  // differ from it in depth or range.
  std::map<std::pair<double, uint32_t>, ReplacementRanges> replacements;
  for (const CorvailStreamRangedDescription& r : list) {
    // NaN holds nothing (and would break the ordering).
    if (!isReplacement(r.mFormat) || std::isnan(r.mFormat.mSampleRate) || std::isnan(r.mSampleRateRange.mMinimum) ||
        std::isnan(r.mSampleRateRange.mMaximum)) {
      continue;
    }
    replacements[{r.mFormat.mSampleRate, r.mFormat.mChannelsPerFrame}].mByMinimum.emplace_back(
        r.mSampleRateRange.mMinimum, r.mSampleRateRange.mMaximum);
  }
  for (auto& [key, ranges] : replacements) {
    std::sort(ranges.mByMinimum.begin(), ranges.mByMinimum.end());
    double reach = -std::numeric_limits<double>::infinity();
    // The running maximum starts at minus infinity so that the first entry's maximum always
    // replaces it.
    for (const auto& [minimum, maximum] : ranges.mByMinimum) ranges.mReach.push_back(reach = std::max(reach, maximum));
  }
  StreamFormatList kept;
  for (const CorvailStreamRangedDescription& e : list) {
    if (!IsIntegerLPCM(e.mFormat)) {
      kept.push_back(e);
      continue;
    }
    // Depths from 17 to 23 bits are candidates under both policies. Under policy 1, given 16-bit
    // and 24-bit stereo at 44100 and 24-bit stereo at 96000, only the 24-bit entry at 44100 goes;
    // the one at 96000 has no replacement and stays.
    const bool candidate = policy == 1 ? e.mFormat.mBitsPerChannel >= 17 : e.mFormat.mBitsPerChannel <= 23;
    bool replaced = false;
    // A NaN rate must not reach the map, whose ordering it would break; such an entry is simply
    // kept.
    if (candidate && !std::isnan(e.mFormat.mSampleRate)) {
      const auto found = replacements.find({e.mFormat.mSampleRate, e.mFormat.mChannelsPerFrame});
      replaced = found != replacements.end() && found->second.Holds(e.mSampleRateRange);
    }
    if (replaced) {
      OX_LOG_MINUTIAE(kArea, "Culled stream format: %s", StreamRangedFormatToString(e).c_str());
    } else {
      kept.push_back(e);
    }
  }
  list.swap(kept);
}

// An unset or unknown policy removes nothing. The comparison uses the format's own rate, not its
// range, and the limit itself passes: policy 1 drops 44100 and keeps 48000.
void ApplySampleRatePolicy(StreamFormatList& list, const Option<uint32_t>& policy) {
  if (!policy) return;
  double minimum = 0.0;
  switch (policy.Value()) {
    case 0:
      minimum = 16000.0;
      break;
    case 1:
      minimum = 48000.0;
      break;
    default:
      OX_LOG_WARNING(kArea, "Unexpected sample rate policy value %d", static_cast<int>(policy.Value()));
      return;
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [minimum](const CorvailStreamRangedDescription& f) {
                              return f.mFormat.mSampleRate < minimum;
                            }),
             list.end());
}

// The tolerance grows with the larger magnitude, and the floor of 1.0 keeps it from vanishing near
// zero. At 48000 it is about 1e-11, enough to absorb rounding but not a real difference in rate.
bool RatesEqual(double a, double b) {
  return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1.0}) * std::numeric_limits<double>::epsilon();
}

// Reads a global-scope property of element 0. A failed read and a missing value both return false
// and leave outValue untouched, so callers can treat an object without the property as one that
// answers zero.
bool ReadOwnerUInt32(const Object& object, uint32_t selector, uint32_t& outValue) {
  const auto result = GetObjectPropertyUInt32(object, CorvailPropertyAddress{selector, FC("glob"), 0}, 0, nullptr);
  if (result.first != 0 || !result.second) return false;
  outValue = result.second.Value();
  return true;
}

}  // namespace

// Works in a fixed order: read the physical formats, cull by family and channel count, then stereo
// and mono, then depth, then rate, map the survivors to client formats, and finally bring the
// physical stream and the DSP chain into line with the new lists. Each culling step sees only what
// the earlier ones left.
CorvailStatus VirtualStream::InitializeStreamFormats() {
  const std::shared_ptr<Stream> underlying = LockUnderlyingStream();
  StreamFormatList list;
  CorvailStatus status = underlying->GetAvailableFormats(list, FC("pfta"));
  if (status != 0) {
    OX_LOG_ERROR(kArea,
                 "Error '%s' getting physical stream formats from actual stream for virtual stream '%s' of aggregate "
                 "device %p.",
                 StatusText(status).c_str(), GetDescription().c_str(), static_cast<const void*>(&mOwner));
    // Returning here leaves the lists of an earlier run in place, since they are cleared only
    // after culling.
    return status;
  }

  uint32_t dac3 = 0;
  const bool ac3Simulated = ReadOwnerUInt32(mOwner, FC("dac3"), dac3) && dac3 != 0;
  if (ac3Simulated) OX_LOG_MINUTIAE(kArea, "AC-3 formats are simulated");
  uint32_t bitstream = 0;
  // Either property being non-zero is enough; without a physical device the answer is false and
  // the bitstream formats are culled.
  const bool deviceBitstream =
      mPhysicalDevice != nullptr && ((ReadOwnerUInt32(*mPhysicalDevice, FC("mtb+"), bitstream) && bitstream != 0) ||
                                     (ReadOwnerUInt32(*mPhysicalDevice, FC("mtc+"), bitstream) && bitstream != 0));
  const bool atmosAllowed = deviceBitstream && TXGetSInt64Answer("DeviceClassNumber", 0) == 4;

  const uint32_t policy = SystemSettingsManager_Kelvane::GetInstance().GetMultiChannelPreference();
  // Computed from the full list, before the first removal below changes which channel counts are
  // present.
  const MultiChannelCullingFlags flags =
      MakeCullingFlags(policy, list, ac3Simulated, atmosAllowed, mStreamFormatPreference);
  OX_ASSERT(kArea, !((flags.mCull6Channel || flags.mCull8Channel) && !flags.mCullMultiChannelLPCM),
            "unexpected empty string for MultiChannelCullingPolicy");
  OX_LOG_MINUTIAE(kArea, "{%s}",
                  ("pref:" + FourCCToString(policy) + "; policy:" + flags.Describe()).c_str());
  RemoveAndLog(list, [&flags](const CorvailStreamRangedDescription& f) { return flags.CullsRanged(f); });
  OX_ASSERT(kArea, !list.empty(), "No remaining stream formats after applying multi-channel culling policy");

  if (flags.mCullStereoAndMonoLPCM) {
    const auto stereoOrMono = [](const CorvailStreamRangedDescription& f) {
      return IsIntegerLPCM(f.mFormat) && f.mFormat.mChannelsPerFrame <= 2;
    };
    // Culling is skipped when nothing else is left, as otherwise the stream would have no format
    // at all. An empty list takes this branch too. One remaining AC-3 or 6-channel entry is enough
    // for stereo and mono to be culled.
    if (std::all_of(list.begin(), list.end(), stereoOrMono)) {
      OX_LOG_MINUTIAE(kArea, "Skipped culling of stereo and mono LPCM stream formats");
    } else {
      RemoveAndLog(list, stereoOrMono);
    }
  }

  // 1 prefers 16-bit formats and 0 prefers 24-bit ones, as CullBitDepth reads them. The stream's
  // own setting wins over everything else, then the run-time default that forces 24 bits, then the
  // system preference.
  uint32_t depthPolicy = 1;
  if (!mStreamCullingPolicy) {
    if (RunTimeDefaults::Force24Bit()) {
      OX_LOG_WARNING(kArea, "Forcing use of 24-bit stream formats when available");
      depthPolicy = 0;
    } else {
      const bool highQualityPort = std::any_of(mPorts.begin(), mPorts.end(), [](const std::shared_ptr<Port>& port) {
        return port != nullptr && (port->GetFlags() & kPortFlag_HighQuality) != 0;
      });
      // The condition groups as both tests together: the 'hqau' preference and at least one
      // high-quality port are needed for 24-bit.
      depthPolicy =
          SystemSettingsManager_Kelvane::GetInstance().GetHighQualityPCMPreference() == FC("hqau") && highQualityPort ? 0 : 1;
    }
  } else {
    depthPolicy = mStreamCullingPolicy.Value();
    // The stream's explicit policy is kept; this branch only logs that the forced default was
    // overruled.
    if (RunTimeDefaults::Force24Bit() && depthPolicy == 1) {
      OX_LOG_WARNING(kArea,
                     "Ignoring preference to force 24-bit stream formats because 16-bit stream formats were specified "
                     "in the routing database.");
    }
  }
  OX_LOG_MINUTIAE(kArea, "culling policy is %s for virtual stream %p of aggregate device %p.",
                  depthPolicy == 1 ? "cull > 16-bit" : "cull < 24-bit", static_cast<const void*>(this),
                  static_cast<const void*>(&mOwner));
  CullBitDepth(list, depthPolicy);

  if (mPhysicalDevice != nullptr) {
    // This policy belongs to the device and applies to either direction, unlike the stream's own
    // rate policy further down.
    const Option<uint32_t> devicePolicy = mPhysicalDevice->GetSampleRateCullingPolicy();
    if (devicePolicy) {
      OX_LOG_NOTE(kArea, "Applying sample rate culling policy to device %s", mPhysicalDevice->GetDescription().c_str());
      ApplySampleRatePolicy(list, devicePolicy);
    }
  }

  if (mOwner.IsMorvish() && mIsOutput && mSampleRateCullingPolicy) {
    OX_PRECONDITION(kLogArea_Utilities, mSampleRateCullingPolicy.Value() == 1);
    // The policy would drop every rate below 48000, so it is applied only when a 48 kHz entry is
    // sure to survive. A list with nothing but 44100 would otherwise end up empty.
    const bool has48k = std::any_of(list.begin(), list.end(), [](const CorvailStreamRangedDescription& f) {
      return RatesEqual(f.mFormat.mSampleRate, 48000.0);
    });
    if (has48k) {
      OX_LOG_NOTE(kArea, "Applying sample rate culling policy to device %p for morvish",
                  static_cast<const void*>(&mOwner));
      ApplySampleRatePolicy(list, mSampleRateCullingPolicy);
    } else {
      OX_LOG_ERROR(kArea, "Morvish preferred sample rate of 48KHz is unavailable for device %p - we may have errors!!",
                   static_cast<const void*>(&mOwner));
    }
  }

  // From here to the end of the loop the two lists grow in step: entry i of one always belongs to
  // entry i of the other, which the translation relies on.
  mPhysicalStreamFormats.clear();
  mClientStreamFormats.clear();
  for (const CorvailStreamRangedDescription& physical : list) {
    const CorvailStreamRangedDescription client = ClientFormatFor(physical, list);
    // Looks for an entry that already offers the same client format over exactly the same rate
    // range. Clients must see each such format once, although several physical formats can lead to
    // it, for example 2- and 6-channel ones when the virtual channel count is forced.
    size_t k = 0;
    while (k < mClientStreamFormats.size() &&
           !(StreamFormatsMatch(mClientStreamFormats[k].mFormat, client.mFormat, kStreamFormatCompare_Wildcards) &&
             mClientStreamFormats[k].mSampleRateRange.mMinimum == client.mSampleRateRange.mMinimum &&
             mClientStreamFormats[k].mSampleRateRange.mMaximum == client.mSampleRateRange.mMaximum)) {
      ++k;
    }
    if (k < mClientStreamFormats.size()) {
      // The physical format closest to the client format takes the slot. Replacing it in place
      // keeps the indexes aligned.
      mPhysicalStreamFormats[k] = ChooseClosestRangedFormat({mPhysicalStreamFormats[k], physical}, client);
    } else {
      mPhysicalStreamFormats.push_back(physical);
      mClientStreamFormats.push_back(client);
    }
  }
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kArea)) {
    OX_LOG_MINUTIAE(kArea, "Virtualized-to-physical format mappings for virtual stream %p of aggregate device %p:",
                    static_cast<const void*>(this), static_cast<const void*>(&mOwner));
    LogCachedFormats(kLogLevel_Minutiae);
  }

  CorvailStreamBasicDescription physical{};
  // Must follow the filling of the lists, because it checks the current physical format against
  // them and may switch the underlying stream. An empty list makes it fail, so a stream without
  // formats does not initialise.
  status = EnsureValidPhysicalFormat(physical);
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Error '%s' ensuring valid physical stream format", StatusText(status).c_str());
    return status;
  }
  CorvailStreamBasicDescription client{};
  status = TranslatePhysicalToClientFormat(physical, client);
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Error '%s' getting client format for physical format %s", StatusText(status).c_str(),
                 StreamFormatToString(physical).c_str());
    return status;
  }
  // Comes last because it needs the settled pair: what the IO procedure delivers for the physical
  // format, and the client format listed for it.
  status = ConfigureDSPChainFormats(HALIOProcFormatFor(physical), client);
  if (status != 0) OX_LOG_ERROR(kArea, "Error '%s' configuring the DSP chain", StatusText(status).c_str());
  return status;
}

// Derives what clients are offered for one physical format. Rate and rate range carry over for
// LPCM, while the sample layout becomes 32-bit float. inCulled is the final culled list, consulted
// only for the preferred channel count.
CorvailStreamRangedDescription VirtualStream::ClientFormatFor(const CorvailStreamRangedDescription& inPhysical,
                                                              const StreamFormatList& inCulled) const {
  CorvailStreamRangedDescription client = inPhysical;
  CorvailStreamBasicDescription& c = client.mFormat;
  const CorvailStreamBasicDescription& p = inPhysical.mFormat;
  if (p.mFormatID != FC("lpcm")) {
    if (VirtualStream::IsBitstreamFormat(p.mFormatID)) {
      // Sixteen physical frames are regrouped into one client frame, so the data per packet stays
      // the same. A format of 768000 Hz, 16 frames per packet, 4 bytes per frame and 2 channels
      // becomes 48000 Hz, 1 frame, 64 bytes and 32 channels: 64 bytes per packet either way.
      c.mSampleRate = p.mSampleRate / 16.0;
      c.mFramesPerPacket = p.mFramesPerPacket >> 4;
      c.mBytesPerFrame = p.mBytesPerFrame * 16;
      c.mChannelsPerFrame = p.mChannelsPerFrame * 16;
      // The range shrinks to the single divided rate; the physical range would no longer contain
      // it, and the lookup by client format would fail.
      client.mSampleRateRange = CorvailValueRange{c.mSampleRate, c.mSampleRate};
    }
    return client;
  }
  uint32_t channels = p.mChannelsPerFrame;
  bool preferenceApplied = true;
  // The forced count applies unconditionally. The preferred one applies only if some surviving
  // format has that many channels at this same rate: a preference of 6 changes a 2-channel format
  // at 48000 only when a 6-channel one at 48000 is listed.
  if (mForcedVirtualChannels != 0) {
    channels = mForcedVirtualChannels;
  } else if (mPreferredVirtualChannels != 0 &&
             std::any_of(inCulled.begin(), inCulled.end(), [this, &p](const CorvailStreamRangedDescription& f) {
               return f.mFormat.mChannelsPerFrame == mPreferredVirtualChannels &&
                      f.mFormat.mSampleRate == p.mSampleRate;
             })) {
    channels = mPreferredVirtualChannels;
  } else {
    preferenceApplied = false;
  }
  const bool chainHasProcessors = mDSPChain->HasProcessors();
  if (chainHasProcessors && !preferenceApplied) {
    // The chain's mutex is held across the test and the read, so both see the same chain. The side
    // facing the client counts: the chain's output for an input stream, its input for an output
    // stream.
    VLMutex::Locker lock(mDSPChain->GetChainMutex());
    if (!mIsOutput && mDSPChain->HasStaticOutputChannelCount()) {
      channels = mDSPChain->GetStaticOutputChannelCount();
    } else if (mIsOutput && mDSPChain->IsGraphBased() && mDSPChain->HasStaticInputChannelCount()) {
      channels = mDSPChain->GetStaticInputChannelCount();
    }
  }
  c.mFormatID = FC("lpcm");
  c.mBitsPerChannel = 32;
  c.mFramesPerPacket = 1;
  c.mReserved = 0;
  c.mChannelsPerFrame = channels;
  // With processors the client format is non-interleaved, so the byte counts describe one channel:
  // 4 for any channel count. Without them it is interleaved, and 6 channels give 24 bytes per
  // frame.
  if (chainHasProcessors) {
    c.mFormatFlags = kFloatFlag | kPackedFlag | kNonInterleavedFlag;
    c.mBytesPerPacket = c.mBytesPerFrame = 4;
  } else {
    c.mFormatFlags = kFloatFlag | kPackedFlag;
    c.mBytesPerPacket = c.mBytesPerFrame = 4 * channels;
  }
  return client;
}

// On success outPhysical is the format the underlying stream now has, whether it was already
// listed or had to be changed. Callers build on that value, so they must not use it when the
// status is non-zero.
CorvailStatus VirtualStream::EnsureValidPhysicalFormat(CorvailStreamBasicDescription& outPhysical) {
  const std::shared_ptr<Stream> underlying = LockUnderlyingStream();
  CorvailStatus status = underlying->GetCurrentFormat(outPhysical, FC("pft "));
  if (status != 0) return status;
  for (const CorvailStreamRangedDescription& entry : mPhysicalStreamFormats) {
    // Both tests are needed: the layout must match the entry and the actual rate must lie in the
    // entry's range.
    if (StreamFormatsMatch(entry.mFormat, outPhysical, kStreamFormatCompare_Wildcards) &&
        RangeContains(entry.mSampleRateRange, outPhysical.mSampleRate)) {
      return 0;
    }
  }
  OX_LOG_DETAILS(kArea, "Physical stream format list does not contain current physical stream format: %s",
                 StreamFormatToString(outPhysical).c_str());
  // Nothing survived culling: there is no format to choose.
  if (mPhysicalStreamFormats.empty()) return kCorvailDeviceUnsupportedFormatError;
  const CorvailStreamBasicDescription closest = ChooseClosestFormat(mPhysicalStreamFormats, outPhysical);
  OX_LOG_DETAILS(kArea, "Setting closest matching physical format in physical stream format list:     %s",
                 StreamFormatToString(closest).c_str());
  // The synchronous setter is used because the caller goes on to configure the chain for this
  // format. outPhysical is replaced only after the change succeeded.
  status = underlying->SetCurrentFormatSynchronously(closest, FC("pft "));
  if (status != 0) return status;
  outPhysical = closest;
  return 0;
}

// Prints each pair under one index, "v" for the client format and "a" for the physical one. It
// indexes both lists by the client list's size and so depends on their alignment.
void VirtualStream::LogCachedFormats(int32_t inLevel) const {
  for (size_t i = 0; i < mClientStreamFormats.size(); ++i) {
    OX_LOG(inLevel, kArea, "  %uv: %s", static_cast<unsigned>(i),
           StreamRangedFormatToString(mClientStreamFormats[i]).c_str());
    OX_LOG(inLevel, kArea, "  %ua: %s", static_cast<unsigned>(i),
           StreamRangedFormatToString(mPhysicalStreamFormats[i]).c_str());
  }
}

// --- translation --------------------------------------------------------------------------------

bool VirtualStream::IsBitstreamFormat(uint32_t inFormatID) { return (inFormatID & ~0x100u) == FC("mtb+"); }

// The separator goes before each entry but the first; an empty list gives the two braces with two
// spaces between them.
std::string VirtualStream::FormatListText(const StreamFormatList& inList) {
  std::string text = "{ ";
  for (size_t i = 0; i < inList.size(); ++i) text += (i == 0 ? "" : ", ") + StreamRangedFormatToString(inList[i]);
  return text + " }";
}

// The flags are replaced as a whole, so the result is always interleaved, whatever the physical
// layout was. A 24-bit integer format with 6 channels becomes 32-bit float with 24 bytes per
// frame. InitializeStreamFormats and TranslateClientToPhysicalFormat both use this to tell the
// chain what its hardware side looks like.
CorvailStreamBasicDescription VirtualStream::HALIOProcFormatFor(const CorvailStreamBasicDescription& inPhysical) {
  if (inPhysical.mFormatID != FC("lpcm") || (inPhysical.mFormatFlags & kNonMixableFlag) != 0) return inPhysical;
  CorvailStreamBasicDescription format = inPhysical;
  format.mFormatFlags = kFloatFlag | kPackedFlag;
  format.mBytesPerPacket = format.mBytesPerFrame = 4 * inPhysical.mChannelsPerFrame;
  format.mFramesPerPacket = 1;
  format.mBitsPerChannel = 32;
  return format;
}

// Serves both directions of translation: it finds inFormat in one list and returns the entry at
// the same index in the other. The first match wins, and outFormat is untouched when there is
// none.
bool VirtualStream::FindCorrespondingFormat(const StreamFormatList& inFrom,
                                            const CorvailStreamBasicDescription& inFormat,
                                            const StreamFormatList& inTo,
                                            CorvailStreamBasicDescription& outFormat) const {
  // Lists of different length have lost their pairing, and an index from one could run past the
  // end of the other.
  OX_THROW_IF(kArea, inFrom.size() != inTo.size(), std::invalid_argument, "format lists differ in size");
  for (size_t i = 0; i < inFrom.size(); ++i) {
    if (!StreamFormatsMatch(inFrom[i].mFormat, inFormat, kStreamFormatCompare_Wildcards)) continue;
    if (!RangeContains(inFrom[i].mSampleRateRange, inFormat.mSampleRate)) continue;
    outFormat = inTo[i].mFormat;
    // A zero rate in the target entry means the range alone describes it, so the requested rate is
    // used, limited to that range. A request of 192000 against 8000 to 96000 gives 96000.
    if (outFormat.mSampleRate == 0.0) {
      const CorvailValueRange& range = inTo[i].mSampleRateRange;
      outFormat.mSampleRate = std::min(std::max(inFormat.mSampleRate, range.mMinimum), range.mMaximum);
    }
    return true;
  }
  return false;
}

// The lookup is the first line; the rest gathers diagnostics for a trustworthy stream and returns
// the same error on each path. An untrustworthy stream fails without logging, since a mismatch is
// expected there.
CorvailStatus VirtualStream::TranslatePhysicalToClientFormat(const CorvailStreamBasicDescription& inPhysical,
                                                             CorvailStreamBasicDescription& outClient) const {
  if (FindCorrespondingFormat(mPhysicalStreamFormats, inPhysical, mClientStreamFormats, outClient)) return 0;
  if (!mTrustworthy) return kCorvailHardwareUnspecifiedError;
  OX_LOG_ERROR(kArea, "Unable to translate physical format to client format for virtual stream %p of aggregate device %p.",
               static_cast<const void*>(this), static_cast<const void*>(&mOwner));
  OX_LOG_ERROR(kArea, "- Given physical format: %s", StreamFormatToString(inPhysical).c_str());
  OX_LOG_ERROR(kArea, "- Cached formats:");
  LogCachedFormats(kLogLevel_Error);
  // The underlying stream may have gone by now; then there is nothing more to log. The formats are
  // read afresh so that the log shows how far the cached lists differ from them.
  const std::shared_ptr<Stream> underlying = mUnderlyingStream.lock();
  if (underlying == nullptr) return kCorvailHardwareUnspecifiedError;
  CorvailStreamBasicDescription current{};
  const CorvailStatus status = underlying->GetCurrentFormat(current, FC("pft "));
  if (status == 0) {
    OX_LOG_ERROR(kArea, "- Current physical format: %s", StreamFormatToString(current).c_str());
  } else {
    OX_LOG_ERROR(kArea, "Error (%s) getting physical stream format for owning aggregate %s.", StatusText(status).c_str(),
                 mOwner.GetDescription().c_str());
  }
  StreamFormatList available;
  const CorvailStatus listStatus = underlying->GetAvailableFormats(available, FC("pfta"));
  if (listStatus != 0) {
    OX_LOG_ERROR(kArea, "Error '%s' getting physical stream formats from actual stream.", StatusText(listStatus).c_str());
    // A failed read is logged as an empty list, not as whatever may have been filled in before the
    // failure.
    available.clear();
  }
  OX_LOG_ERROR(kArea, "- Current physical formats: %s", FormatListText(available).c_str());
  return kCorvailHardwareUnspecifiedError;
}

// Nothing is cached: the current physical format is read on each call and translated through the
// lists, and only then is its rate replaced by the one the owner reports.
CorvailStatus VirtualStream::GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const {
  if (!mTrustworthy) {
    OX_LOG_MINUTIAE(kArea,
                    "VirtualStream at %p is being queried for its current formats after it has already been flagged as "
                    "untrustworthy -- any resulting errors will throw quietly",
                    static_cast<const void*>(this));
  }
  CorvailStreamBasicDescription physical{};
  CorvailStatus status = LockUnderlyingStream()->GetCurrentFormat(physical, FC("pft "));
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Error '%s' getting physical stream format", StatusText(status).c_str());
    return status;
  }
  status = TranslatePhysicalToClientFormat(physical, outFormat);
  if (status != 0) {
    // An untrustworthy stream is being replaced: its physical stream may already have moved on to
    // the next route's format, which its lists never held.
    OX_LOG(mTrustworthy ? kLogLevel_Error : kLogLevel_Minutiae, kArea,
           "Error '%s' getting client format for physical format %s", StatusText(status).c_str(),
           StreamFormatToString(physical).c_str());
    return status;
  }
  ReportVirtualSampleRate(outFormat);
  return 0;
}

// Finds the physical format paired with the client's choice, sets it on the underlying stream,
// then configures the chain for the pair. A client format that is not listed is refused before
// anything is changed.
CorvailStatus VirtualStream::TranslateClientToPhysicalFormat(const CorvailStreamBasicDescription& inClient,
                                                             bool inWait) {
  CorvailStreamBasicDescription physical{};
  if (!FindCorrespondingFormat(mClientStreamFormats, inClient, mPhysicalStreamFormats, physical)) {
    if (mTrustworthy) {
      OX_LOG_ERROR(kArea,
                   "Unable to translate client format to physical format for virtual stream %p of aggregate device %p.",
                   static_cast<const void*>(this), static_cast<const void*>(&mOwner));
      OX_LOG_ERROR(kArea, "- Given client format: %s", StreamFormatToString(inClient).c_str());
      OX_LOG_ERROR(kArea, "- Cached formats:");
      LogCachedFormats(kLogLevel_Error);
    }
    OX_LOG_ERROR(kArea, "Error '%s' getting physical format for client format %s",
                 StatusText(kCorvailHardwareUnspecifiedError).c_str(), StreamFormatToString(inClient).c_str());
    return kCorvailHardwareUnspecifiedError;
  }
  const std::shared_ptr<Stream> underlying = LockUnderlyingStream();
  // inWait selects the synchronous setter. If setting fails, the chain keeps its earlier
  // configuration.
  CorvailStatus status =
      inWait ? underlying->SetCurrentFormatSynchronously(physical, FC("pft ")) : underlying->SetCurrentFormat(physical, FC("pft "));
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Error '%s' setting physical stream format %s", StatusText(status).c_str(),
                 StreamFormatToString(physical).c_str());
    return status;
  }
  const CorvailStreamBasicDescription halFormat = HALIOProcFormatFor(physical);
  OX_LOG_MINUTIAE(kArea, "HAL IOProc format for client format %s is %s", StreamFormatToString(inClient).c_str(),
                  StreamFormatToString(halFormat).c_str());
  // The chain gets the client's format as it was passed in, not the list entry it matched.
  status = ConfigureDSPChainFormats(halFormat, inClient);
  if (status != 0) {
    OX_LOG_ERROR(kArea, "Error '%s' configuring the DSP chain", StatusText(status).c_str());
    return status;
  }
  return 0;
}

CorvailStatus VirtualStream::ConfigureDSPChainFormats(const CorvailStreamBasicDescription& inHALIOProcFormat,
                                                      const CorvailStreamBasicDescription& inClient) {
  // The chain handles LPCM only. If either side is something else, its formats are left alone and
  // this counts as success.
  if (inHALIOProcFormat.mFormatID != FC("lpcm") || inClient.mFormatID != FC("lpcm")) return 0;
  // The chain takes the latency in seconds: 480 frames at 48000 Hz give 0.01. A zero rate gives
  // zero latency and avoids the division.
  const double latency = inHALIOProcFormat.mSampleRate != 0.0
                             ? static_cast<double>(GetPhysicalDeviceLatency()) / inHALIOProcFormat.mSampleRate
                             : 0.0;
  const std::vector<VLStreamBasicDescription> clients{VLStreamBasicDescription(inClient)};
  // The first format is the chain's input and the third its output, so the client's format comes
  // first for an output stream and last for an input stream.
  const int32_t result = mIsOutput ? mDSPChain->SetChainFormat(inClient, clients, inHALIOProcFormat, latency)
                                   : mDSPChain->SetChainFormat(inHALIOProcFormat, clients, inClient, latency);
  if (result == 0) return 0;
  OX_LOG_ERROR(kArea, "Error %d setting the DSP chain format", static_cast<int>(result));
  // The chain's own error number appears only in the log; callers get one general status.
  return kCorvailHardwareUnspecifiedError;
}

// Clients should see the rate the owning device reports, even where the physical device runs at
// another. Bitstream formats keep their rate, which ClientFormatFor derived by dividing by 16, and
// so do formats of owners with rate-independent latency.
void VirtualStream::ReportVirtualSampleRate(CorvailStreamBasicDescription& ioFormat) const {
  if (mOwner.HasRateIndependentLatency() || VirtualStream::IsBitstreamFormat(ioFormat.mFormatID)) return;
  const double ownerRate = mOwner.GetNominalSampleRate();
  if (ownerRate != ioFormat.mSampleRate) {
    OX_LOG2(kLogLevel_Details, kArea, kLogArea_SampleRate,
            "Reporting virtual format sample rate as %f (rate from physical device is %f)", ownerRate,
            ioFormat.mSampleRate);
  }
  ioFormat.mSampleRate = ownerRate;
}

// The rate is adjusted whatever the status is, so outFormat has a meaning only when 0 is returned.
CorvailStatus VirtualStream::GetCurrentHALIOProcFormat(CorvailStreamBasicDescription& outFormat) const {
  const CorvailStatus status = LockUnderlyingStream()->GetCurrentFormat(outFormat, FC("sfmt"));
  ReportVirtualSampleRate(outFormat);
  return status;
}

}  // namespace ox

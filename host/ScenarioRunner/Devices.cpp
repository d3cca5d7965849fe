// ScenarioRunner's device steps: the simulated hardware added, removed, changing a property of its
// own, and its jack plugged or unplugged. The core resolves the devices and stops their IO.
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "corvail/CorvailHardware.h"
#include "tellix/ProfileKeys.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvexhost {

namespace {

using namespace runner_files;

}  // namespace

// The host takes the hardware description as JSON text and answers with the new object's ID. An ID
// of 0 is a refusal, which is reported as the step's mistake together with the reason the host
// wrote into error.
void ScenarioRunner::AddDevice(const ScenarioStep& step) {
  std::string error;
  const CorvailObjectID id = host_.AddDevice(step.args["device"].dump(), &error);
  if (id == 0) throw InputError(step.Where(source_) + "cannot add the device: " + error);
  // The plug-in adopts the device on its own queues.
  SettlePlugIn();
  out_ << "added " << Describe(id) << "\n";
}

void ScenarioRunner::RemoveDevice(const ScenarioStep& step) {
  const CorvailObjectID id = ResolveDevice(step.args["device"], true);
  // The text is taken while the object still exists, because both messages below are written when
  // the removal has been tried or done.
  const std::string described = Describe(id);
  // The client's IO on the device ends before the hardware goes, so the removal does not meet a
  // stream this run still drives.
  StopClient(id);
  if (!host_.RemoveDevice(id)) throw RunError(step.Where(source_) + "cannot remove " + described);
  SettlePlugIn();
  out_ << "removed " << described << "\n";
}

// The change is made from the hardware's side, through the host, where Set writes as a client
// does. A plug-in's object is refused, since the host stores no values for it.
void ScenarioRunner::ChangeDeviceProperty(const ScenarioStep& step) {
  const CorvailObjectID id = Resolve(step.args["device"]);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  if (info.fromPlugIn)
    throw InputError(step.Where(source_) + Describe(id) + " is a plug-in's object, not simulated hardware");
  const CorvailPropertyAddress a = AddressOf(step);
  const json& value = step.args["value"];
  const ValueType type = StepValueType(step.args, "type", value);
  // This throws when a framework object would replace raw data or the reverse, so it has to run
  // before the value is encoded and handed over.
  CheckStored(step, id, a, type);
  const PropertyData data = EncodeValue(value, type);
  corvail::PropertyValue hostValue;
  if (type == ValueType::kFramework) {
    QBTypeRef object = nullptr;
    // For a framework value the encoded bytes are the reference itself, so the pointer is copied
    // out of the byte buffer rather than the buffer being passed on.
    std::memcpy(&object, data.Bytes().data(), sizeof object);
    hostValue = corvail::PropertyValue::Object(object);
  } else {
    hostValue = corvail::PropertyValue::Bytes(data.Bytes());
  }
  std::string fault;
  // A number the hardware refuses is named as the scenario writes it, and a type it does not read is
  // the step's mistake.
  const corvail::GivenValue given{
      value.is_number() ? tellix::ValueTextIn(value, step.text, {{"value"}}) : std::string(), ValueTypeName(type)};
  const CorvailStatus status = host_.ChangeObjectProperty(id, a, hostValue, &fault, given);
  if (status == kCorvailHardwareBadObjectError)
    throw InputError(step.Where(source_) + "unknown object " + std::to_string(id));
  // A filled fault is tested before the general status, so that a value the hardware refuses
  // counts as the step's mistake (InputError) and only the remaining failures count as failures of
  // the run (RunError).
  if (!fault.empty()) throw InputError(step.Where(source_) + Describe(id) + " cannot take it: " + fault);
  if (status != kCorvailHardwareNoError) {
    throw RunError(step.Where(source_) + "changing " + AddressText(a) + " of " + Describe(id) +
                   " failed: " + StatusText(status));
  }
  host_.WaitForIdle();
  out_ << "changed " << Describe(id) << " " << QuotedFourCC(a.mSelector) << " = " << TypedValueText(data.Bytes(), type)
       << "\n";
}

// The jack state is tried in three scopes on the master element, and each scope that has the
// property gets the same value. A device with a jack in the output scope alone is therefore
// changed once and reported with that one scope.
void ScenarioRunner::ChangeJack(const ScenarioStep& step, uint32_t plugged) {
  const CorvailObjectID id = ResolveDevice(step.args["device"], true);
  std::vector<std::string> scopes;
  for (CorvailPropertyScope scope :
       {kCorvailObjectPropertyScopeOutput, kCorvailObjectPropertyScopeInput, kCorvailObjectPropertyScopeGlobal}) {
    const CorvailPropertyAddress a{FourCC("jack"), scope, kCorvailObjectPropertyElementMaster};
    if (!CorvailObjectHasProperty(id, &a)) continue;
    const CorvailStatus status = host_.ChangeObjectProperty(id, a, corvail::PropertyValue::Of(plugged));
    if (status != kCorvailHardwareNoError) {
      throw RunError(step.Where(source_) + "changing 'jack' of " + Describe(id) + " failed: " + StatusText(status));
    }
    // The plug-in finishes with one scope's change before the next one is made, so it does not see
    // two changes at once.
    host_.WaitForPlugInToSettle(plugIn_);
    scopes.push_back(QuotedFourCC(scope));
  }
  // A scope without the property is skipped silently, so only a device with no jack in all three
  // scopes is refused.
  if (scopes.empty()) throw InputError(step.Where(source_) + Describe(id) + " has no 'jack'");
  host_.WaitForPlugInToSettle(plugIn_);
  out_ << (plugged != 0 ? "plugged " : "unplugged ") << Describe(id) << " (jack";
  for (const std::string& scope : scopes) out_ << " " << scope;
  out_ << ")\n";
}

void ScenarioRunner::Plug(const ScenarioStep& step) { ChangeJack(step, 1); }
void ScenarioRunner::Unplug(const ScenarioStep& step) { ChangeJack(step, 0); }

}  // namespace orvexhost

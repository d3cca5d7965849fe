// A stand-in issue-detector library for the tests: it exports the start-services entry point
// and counts its calls, and nothing else of the analysis entry points.
extern "C" {

__attribute__((visibility("default"))) int gTeskinStartServicesCalls = 0;

__attribute__((visibility("default"))) void TeskinManagerStartServices() { ++gTeskinStartServicesCalls; }

}

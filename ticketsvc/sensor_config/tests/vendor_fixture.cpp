// Stands in for a sensor vendor's library: all the probe needs is something that loads.
extern "C" __attribute__((visibility("default"))) int SensorVendorFixtureVersion() {
    return 1;
}

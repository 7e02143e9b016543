// keel-host: stands in for the framework's host program that loads libkeel.
#include "apps/keel-host/host_steps.h"

int main(int argc, char** argv) { return keel_host::Run(argc, argv); }

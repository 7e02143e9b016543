// What the platform layer can tell about the machine and the user the process runs for: the
// operating system, the processor, the computer's name, the memory installed, the user's name.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The distribution's own name for itself (PRETTY_NAME of /etc/os-release), else the kernel's
// name.
WideString OperatingSystemDescription();
// The kernel's name and release, from one query.
void KernelNameAndRelease(WideString* name, WideString* release);
// The machine's architecture as the kernel names it ("x86_64").
WideString MachineArchitecture();
// The processor's brand text, white space trimmed; empty when the processor has none.
WideString ProcessorBrandText();
// The computer's host name; empty when it cannot be read.
WideString ComputerName();
// The computer's name cut before its first "-", or when it has none before its first ".".
WideString ComputerNameLeadingPart();
// That cut of any name: up to the first "-", else up to the first ".", else the whole name.
WideString LeadingNamePart(const WideString& name);
// The name of the user the process runs as: the password database's, else $USER, else the
// user id in digits.
WideString CurrentUserName();
// The physical memory installed, in bytes; 0 when unknown.
uint64 PhysicalMemoryBytes();

// The two codes the host uses for a graphics adapter by its PCI vendor id: for AMD (0x1002)
// and NVIDIA (0x10DE) *first becomes 5 when mode is 1000, else 6, and *second becomes 2; any
// other vendor leaves both as they are.
void GraphicsVendorCodes(uint32 vendorId, int32 mode, int32* first, int32* second);

}  // namespace keel

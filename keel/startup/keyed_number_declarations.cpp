// The library's own keyed numbers, declared to the process registry while the library loads
// and taken back when it unloads. Keys are the MD5 digests of "keel keyed number <nn>".
#include "keel/startup/keyed_number_registry.h"

namespace keel {
namespace {

// The first number's data older than 30 is no longer read.
bool AcceptsFromThirty(int32 number) { return number >= 30; }

// For this key 30 to 38 pass: 29 is turned down by the check, and 39 by the registry before the
// check is asked. Passing a check also keeps the constructor from noting the key. A repeated
// declaration counts as the same only with this very function pointer, and the function is local
// to this file.
KeyedNumberDeclaration g_declared01({0xcddbf838, 0x15258f0c, 0xd09bb220, 0x880959d0}, 38,
                                    u"Keel.Declared.01", &AcceptsFromThirty);
// The declarations are constructed from top to bottom at load and destroyed from bottom to top at
// unload. The registry is a static inside Get, fully built before the first declaration's
// constructor ends, so it is destroyed after all of them and their destructors can still use it.
KeyedNumberDeclaration g_declared02({0x4150fdc4, 0x65fcfc7d, 0xc58aedd7, 0x5b5a029f}, 15,
                                    u"Keel.Declared.02");
KeyedNumberDeclaration g_declared03({0xe61058d2, 0x5d0f83b4, 0x2e2a5f75, 0xd2571662}, 17,
                                    u"Keel.Declared.03");
KeyedNumberDeclaration g_declared04({0x449c8235, 0x6b3084df, 0x343262bc, 0x675c49da}, 1,
                                    u"Keel.Declared.04");
// Declarations 09 and 11 carry the number 10 as well. Numbers may repeat; only the key and the
// name, compared without regard to case, must belong to a single entry. A clash is logged and
// refused, and loading goes on.
KeyedNumberDeclaration g_declared05({0x4706c1ac, 0xc0290276, 0x68c044d8, 0x8ce4583d}, 10,
                                    u"Keel.Declared.05");
// 0 is the lowest number Register takes, since it refuses negative ones. Accepts can then say yes
// to 0 alone, because 1 is already above the declared number.
KeyedNumberDeclaration g_declared06({0xf4cc18d2, 0xf8b1acbd, 0xa7eb5150, 0x3d267ab5}, 0,
                                    u"Keel.Declared.06");
KeyedNumberDeclaration g_declared07({0x099a1444, 0x78eeef9c, 0x658344db, 0x8a83e9a8}, 1,
                                    u"Keel.Declared.07");
KeyedNumberDeclaration g_declared08({0xcc7b242e, 0xde61fd99, 0x86338a59, 0xff16d8c7}, 4,
                                    u"Keel.Declared.08");
KeyedNumberDeclaration g_declared09({0xfa9e21a5, 0x70bfb471, 0x2950d9b6, 0x99edf379}, 10,
                                    u"Keel.Declared.09");
KeyedNumberDeclaration g_declared10({0x1dfcbfd7, 0xcc96ddfa, 0x7c950d6d, 0xb6107a4e}, 40,
                                    u"Keel.Declared.10");
KeyedNumberDeclaration g_declared11({0x44473f2c, 0x367224cd, 0x69f17700, 0x20aa5dcb}, 10,
                                    u"Keel.Declared.11");
KeyedNumberDeclaration g_declared12({0xe8260c03, 0x948291a1, 0x816a5b8b, 0x5d82236c}, 40,
                                    u"Keel.Declared.12");
KeyedNumberDeclaration g_declared13({0x26759d8a, 0x4e15cc1b, 0x5c3b5b58, 0x92d3d6bb}, 1,
                                    u"Keel.Declared.13");
KeyedNumberDeclaration g_declared14({0xdd64573a, 0xc171033a, 0xa8c4ff47, 0xa15fd811}, 43,
                                    u"Keel.Declared.14");
KeyedNumberDeclaration g_declared15({0x1ec7b314, 0xee105f80, 0x2c35a2b2, 0xe7797435}, 1,
                                    u"Keel.Declared.15");
KeyedNumberDeclaration g_declared16({0x8b4a2fde, 0xfb14a1dd, 0xc0f88955, 0x16afc904}, 37,
                                    u"Keel.Declared.16");
KeyedNumberDeclaration g_declared17({0x9a8d89e4, 0xbe7d10cb, 0xbc4c39a2, 0x605505d5}, 3,
                                    u"Keel.Declared.17");
KeyedNumberDeclaration g_declared18({0x471ef76f, 0xadbdf7bd, 0xa61af1fd, 0x9b54f15b}, 1,
                                    u"Keel.Declared.18");
KeyedNumberDeclaration g_declared19({0x01056426, 0x1886ff14, 0x2b755b4b, 0xe9e3bad1}, 2,
                                    u"Keel.Declared.19");
KeyedNumberDeclaration g_declared20({0x29698fa9, 0x33ffb31d, 0x7b25f89c, 0x231c9202}, 3,
                                    u"Keel.Declared.20");
KeyedNumberDeclaration g_declared21({0xd88da946, 0x5647696c, 0xfe7bb917, 0x441fabeb}, 0,
                                    u"Keel.Declared.21");
KeyedNumberDeclaration g_declared22({0xb483d5f2, 0x9ce79c56, 0x9da288cd, 0xa8e0f2d1}, 1,
                                    u"Keel.Declared.22");
KeyedNumberDeclaration g_declared23({0x6ea816dd, 0x5890b21e, 0xe0807672, 0x72ae2070}, 0,
                                    u"Keel.Declared.23");
KeyedNumberDeclaration g_declared24({0x42e4315d, 0x0dfba3f4, 0x3c28c02c, 0x03d64416}, 4,
                                    u"Keel.Declared.24");
KeyedNumberDeclaration g_declared25({0x77bf2382, 0xc3b2ab81, 0x5e6331c0, 0xa4527222}, 0,
                                    u"Keel.Declared.25");
KeyedNumberDeclaration g_declared26({0xd66615bb, 0xda415c1e, 0x69cdf8c3, 0xbd2c8250}, 1,
                                    u"Keel.Declared.26");
// The highest number declared here. NumberOf answers 44 for this key and Accepts refuses 45.
// Raising the number widens the accepted range, while lowering it to 43 would make 44 refused.
KeyedNumberDeclaration g_declared27({0x1d4fbdfa, 0xd652a4c2, 0xc53fa9b9, 0x3500b1ed}, 44,
                                    u"Keel.Declared.27");
KeyedNumberDeclaration g_declared28({0x6665f9d4, 0xf28aab4d, 0x3b35d1f7, 0x4870ad5a}, 12,
                                    u"Keel.Declared.28");
KeyedNumberDeclaration g_declared29({0xc02a3870, 0x4beeb017, 0x448ed943, 0x9e1d2451}, 3,
                                    u"Keel.Declared.29");
// Constructed last, so it is the first of these to be taken back at unload, and only if its own
// registration succeeded.
KeyedNumberDeclaration g_declared30({0xdaa5d532, 0xad78c654, 0x4242432a, 0xdd9a4fc8}, 1,
                                    u"Keel.Declared.30");

}  // namespace
}  // namespace keel

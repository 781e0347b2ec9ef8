#pragma once
// Every message type of the protocol.

#include "protocol/VeskMsgAc.hpp"
#include "protocol/VeskMsgAd.hpp"
#include "protocol/VeskMsgAm.hpp"
#include "protocol/VeskMsgBe.hpp"
#include "protocol/VeskMsgBm.hpp"
#include "protocol/VeskMsgBn.hpp"
#include "protocol/VeskMsgCp.hpp"
#include "protocol/VeskMsgCt.hpp"
#include "protocol/VeskMsgDc.hpp"
#include "protocol/VeskMsgEr.hpp"
#include "protocol/VeskMsgFd.hpp"
#include "protocol/VeskMsgFn.hpp"
#include "protocol/VeskMsgFt.hpp"
#include "protocol/VeskMsgIq.hpp"
#include "protocol/VeskMsgLa.hpp"
#include "protocol/VeskMsgLf.hpp"
#include "protocol/VeskMsgMd.hpp"
#include "protocol/VeskMsgOk.hpp"
#include "protocol/VeskMsgPl.hpp"
#include "protocol/VeskMsgSt.hpp"
#include "protocol/VeskMsgTc.hpp"
#include "protocol/VeskMsgUnknown.hpp"
#include "protocol/VeskMsgVr.hpp"

namespace lumvara {}  // namespace lumvara

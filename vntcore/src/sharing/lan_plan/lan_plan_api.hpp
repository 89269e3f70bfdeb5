// Every design-plan operation of the binding interface.
#pragma once

#include "lan_plan/lan_plan.hpp"
#include "lan_plan/lan_plan_peers.hpp"

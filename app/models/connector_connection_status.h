#pragma once

namespace nolk {

// How far a connector is linked to the user's account.
enum class ConnectorConnectionStatus { connected, partial, actionRequired, disconnected };

} // namespace nolk

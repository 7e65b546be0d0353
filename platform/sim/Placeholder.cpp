// Placeholder until the backend lands.
namespace sim {}

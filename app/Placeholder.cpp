// Placeholder.
namespace setup {}

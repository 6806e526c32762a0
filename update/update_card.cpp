// Placeholder: the card procedure comes with the card update layer.
#include "update/update_card.h"

namespace update {

control::StatusCode UpdateCard(int, int) { return control::kSuccess; }

}  // namespace update

// Descriptions of the steps and button captions of a tour block.
#include "contract/definition/tour_step.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

const TypeDesc& qv_describe(const TourStep*) {
  static const TypeDesc d = Record<TourStep>("TourStep")
                                .field<&TourStep::key>("key", req("The step's identifier."))
                                .field<&TourStep::target>("target", req("The \"id\" of the anchor block it points at."))
                                .field<&TourStep::title>("title", req("The step's heading."))
                                .field<&TourStep::body>("body", req("The step's text."))
                                .doc("One step of a tour.")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const TourLabels*) {
  static const TypeDesc d = Record<TourLabels>("TourLabels")
                                .field<&TourLabels::previous>("previous", opt("Caption of the button going back."))
                                .field<&TourLabels::next>("next", opt("Caption of the button going on."))
                                .field<&TourLabels::done>("done", opt("Caption of the button ending the tour."))
                                .field<&TourLabels::skip>("skip", opt("Caption of the button leaving the tour."))
                                .doc("The captions of a tour's buttons.")
                                .build();
  return d;
}

}  // namespace qv::def

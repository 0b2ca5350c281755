// Descriptions of the steps and button captions of a tour block.
#include "contract/definition/tour_step.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Record;
using codec::TypeDesc;
using namespace fields;

// The unnamed pointer is never read: its type alone picks the overload. The descriptor is built on
// the first call and kept for the rest of the program, so the returned reference stays valid.
const TypeDesc& qv_describe(const TourStep*) {
  static const TypeDesc d = Record<TourStep>("TourStep")
                                .field<&TourStep::key>("key", req())
                                .field<&TourStep::target>("target", req())
                                .field<&TourStep::title>("title", req())
                                .field<&TourStep::body>("body", req())
                                .build();
  return d;
}

// All four captions are opt(), so labels with none set are written as {} and a lone next is
// written without the other keys.
const TypeDesc& qv_describe(const TourLabels*) {
  static const TypeDesc d = Record<TourLabels>("TourLabels")
                                .field<&TourLabels::previous>("previous", opt())
                                .field<&TourLabels::next>("next", opt())
                                .field<&TourLabels::done>("done", opt())
                                .field<&TourLabels::skip>("skip", opt())
                                .build();
  return d;
}

}  // namespace qv::def

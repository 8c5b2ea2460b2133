# The direction of dependencies between the project's libraries, checked at
# configure time: a library may link only libraries of a lower layer; the
# domain modules (one layer) may also link each other. So a domain module can
# never link the controller, nor the core link Qt's outer layers.
#
# Every orderserver library must appear here; a new one fails the configure
# until it is given its layer.
set(ORDERSERVER_LAYERS
  base=0
  com=1
  runtime=2 protocol=2
  timeutil=3 brokersdk=3 hostfeed=3 protocol_dbus=3
  brokersim=4 server=4
  orders=5 positions=5 session=5 marketdata=5 history=5
  controller=6
  automation=7 ui=7
  automation_dbus=8
)
set(ORDERSERVER_DOMAIN_LAYER 5)

function(orderserver_layer_of name out)
  foreach(entry ${ORDERSERVER_LAYERS})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 key)
    list(GET pair 1 value)
    if(key STREQUAL name)
      set(${out} ${value} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# orderserver_check_layers(NAME ...): fails the configure when a library
# links one of a higher layer (or of its own, outside the domain layer).
function(orderserver_check_layers)
  foreach(name ${ARGN})
    orderserver_layer_of(${name} layer)
    if(layer STREQUAL "")
      message(FATAL_ERROR "orderserver_${name} has no layer in cmake/OrderserverLayers.cmake")
    endif()
    get_target_property(deps orderserver_${name} LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(dep ${deps})
      if(NOT dep MATCHES "^orderserver::(.+)$")
        continue()
      endif()
      set(dep_name ${CMAKE_MATCH_1})
      orderserver_layer_of(${dep_name} dep_layer)
      if(dep_layer STREQUAL "")
        continue()  # not a layered library (test support and the like)
      endif()
      if(dep_layer GREATER layer OR
         (dep_layer EQUAL layer AND NOT layer EQUAL ORDERSERVER_DOMAIN_LAYER))
        message(FATAL_ERROR "orderserver_${name} (layer ${layer}) must not link "
                            "orderserver::${dep_name} (layer ${dep_layer})")
      endif()
    endforeach()
  endforeach()
endfunction()

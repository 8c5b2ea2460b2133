# The direction of dependencies between the project's libraries, checked at
# configure time, on what the libraries link and on what their files include:
#  - a library may link only libraries of a lower layer; the domain modules
#    (one layer) may also link each other. So a domain module can never link
#    the controller, nor the core link Qt's outer layers;
#  - the windows (`ui`) link no domain module: they reach the server through
#    the controller's window model alone;
#  - a library's files include headers of itself and of the libraries it links
#    itself, no others (every header sits under src/, so the compiler alone
#    would let any file include any header);
#  - a library links another PUBLIC exactly when one of its headers includes
#    that library's headers, PRIVATE otherwise.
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
# Libraries that must not link (nor include) any library of the domain layer.
set(ORDERSERVER_NO_DOMAIN ui)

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

# The orderserver libraries (without the prefix) among `items`, a list of
# link items; with `link_only`, `$<LINK_ONLY:...>` wrappers (how a static
# library's PRIVATE links show in its interface) count as their content.
function(orderserver_linked_names items link_only out)
  set(names "")
  foreach(item ${items})
    if(item MATCHES "^orderserver::([A-Za-z0-9_]+)$")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(link_only AND item MATCHES "^\\$<LINK_ONLY:orderserver::([A-Za-z0-9_]+)>$")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The library whose header `include` (a path as written in #include "...") is,
# or empty: "automation/dbus/x.h" is automation_dbus, "orders/x.h" orders.
function(orderserver_library_of_include include libraries out)
  set(found "")
  if(include MATCHES "^([a-z0-9_]+)/([a-z0-9_]+)/[^/]+$")
    set(nested "${CMAKE_MATCH_1}_${CMAKE_MATCH_2}")
    if(nested IN_LIST libraries)
      set(found ${nested})
    endif()
  endif()
  if(found STREQUAL "" AND include MATCHES "^([a-z0-9_]+)/[^/]+$")
    if(CMAKE_MATCH_1 IN_LIST libraries)
      set(found ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# orderserver_check_layers(NAME ...): fails the configure when a library
# breaks one of the rules above.
function(orderserver_check_layers)
  set(libraries ${ARGN})
  foreach(name ${libraries})
    orderserver_layer_of(${name} layer)
    if(layer STREQUAL "")
      message(FATAL_ERROR "orderserver_${name} has no layer in cmake/OrderserverLayers.cmake")
    endif()
    get_target_property(deps orderserver_${name} LINK_LIBRARIES)
    get_target_property(interface orderserver_${name} INTERFACE_LINK_LIBRARIES)
    orderserver_linked_names("${deps}" TRUE linked)
    orderserver_linked_names("${interface}" FALSE public)

    foreach(dep_name ${linked})
      orderserver_layer_of(${dep_name} dep_layer)
      if(dep_layer STREQUAL "")
        continue()  # not a layered library (test support and the like)
      endif()
      if(dep_layer GREATER layer OR
         (dep_layer EQUAL layer AND NOT layer EQUAL ORDERSERVER_DOMAIN_LAYER))
        message(FATAL_ERROR "orderserver_${name} (layer ${layer}) must not link "
                            "orderserver::${dep_name} (layer ${dep_layer})")
      endif()
      if(name IN_LIST ORDERSERVER_NO_DOMAIN AND dep_layer EQUAL ORDERSERVER_DOMAIN_LAYER)
        message(FATAL_ERROR "orderserver_${name} must not link the domain module "
                            "orderserver::${dep_name}: it reaches the server through the "
                            "controller's window model")
      endif()
    endforeach()

    # What the library's own files include.
    get_target_property(folder orderserver_${name} SOURCE_DIR)
    file(GLOB files LIST_DIRECTORIES false "${folder}/*.h" "${folder}/*.cc")
    set(included_by_headers "")
    foreach(file ${files})
      file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
      foreach(line ${lines})
        if(NOT line MATCHES "\"([^\"]+)\"")
          continue()
        endif()
        set(include ${CMAKE_MATCH_1})
        orderserver_library_of_include(${include} "${libraries}" owner)
        if(owner STREQUAL "" OR owner STREQUAL name)
          continue()
        endif()
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        if(name IN_LIST ORDERSERVER_NO_DOMAIN)
          orderserver_layer_of(${owner} owner_layer)
          if(owner_layer EQUAL ORDERSERVER_DOMAIN_LAYER)
            message(FATAL_ERROR "${shown} includes \"${include}\": orderserver_${name} reaches "
                                "the domain modules only through the controller's window model")
          endif()
        endif()
        if(NOT owner IN_LIST linked)
          message(FATAL_ERROR "${shown} includes \"${include}\", but orderserver_${name} does "
                              "not link orderserver::${owner}")
        endif()
        if(file MATCHES "\\.h$")
          list(APPEND included_by_headers ${owner})
        endif()
      endforeach()
    endforeach()

    foreach(dep_name ${linked})
      orderserver_layer_of(${dep_name} dep_layer)
      if(dep_layer STREQUAL "")
        continue()
      endif()
      if(dep_name IN_LIST included_by_headers AND NOT dep_name IN_LIST public)
        message(FATAL_ERROR "orderserver_${name} links orderserver::${dep_name} PRIVATE, but a "
                            "header of it includes that library's headers: link it PUBLIC")
      endif()
      if(dep_name IN_LIST public AND NOT dep_name IN_LIST included_by_headers)
        message(FATAL_ERROR "orderserver_${name} links orderserver::${dep_name} PUBLIC, but no "
                            "header of it includes that library's headers: link it PRIVATE")
      endif()
    endforeach()
  endforeach()
endfunction()

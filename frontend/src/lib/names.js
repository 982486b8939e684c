// Name conversions between the native catalogue and the page's bindings.

/** `list_hosts` -> `listHosts` */
export function snakeToCamel(name) {
  return name.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());
}

/** `hosts-loaded` -> `hostsLoaded` */
export function kebabToCamel(name) {
  return name.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());
}

/* The shared library is made from the internal archive; the linker needs one
 * object of the target's own. It defines nothing. */
typedef int export_anchor_t;

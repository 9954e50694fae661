/** One installed font, as `get_system_fonts` answers it. */
export interface SystemFont {
  name: string
  is_monospace: boolean
}

import type { Component } from 'vue'
import FileEditorModal from '~/components/editor/FileEditorModal.vue'
import PermissionsModal from './PermissionsModal.vue'
import QuickLookModal from '~/components/editor/QuickLookModal.vue'
import SftpChecksumModal from './SftpChecksumModal.vue'
import SftpCompressModal from './SftpCompressModal.vue'
import SftpExtractModal from './SftpExtractModal.vue'
import SftpNewFileModal from './SftpNewFileModal.vue'
import SftpNewFolderModal from './SftpNewFolderModal.vue'
import SftpNewSymlinkModal from './SftpNewSymlinkModal.vue'
import SftpRenameModal from './SftpRenameModal.vue'

/**
 * The dialogs the browser opens. One set to null is left out, with the menu
 * entries and keys that would open it (tests use that to put stand-ins in).
 */
export interface BrowserDialogs {
  SftpNewFolderModal: Component | null
  SftpNewFileModal: Component | null
  SftpRenameModal: Component | null
  SftpNewSymlinkModal: Component | null
  FileEditorModal: Component | null
  QuickLookModal: Component | null
  PermissionsModal: Component | null
  SftpChecksumModal: Component | null
  SftpCompressModal: Component | null
  SftpExtractModal: Component | null
}

export const browserDialogs: BrowserDialogs = {
  SftpNewFolderModal,
  SftpNewFileModal,
  SftpRenameModal,
  SftpNewSymlinkModal,
  FileEditorModal,
  QuickLookModal,
  PermissionsModal,
  SftpChecksumModal,
  SftpCompressModal,
  SftpExtractModal,
}

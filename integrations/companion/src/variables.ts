// The module's variables: what `status` says, the module's speed, and the state in a word.
import type { CompanionVariableDefinitions } from '@companion-module/base'
import type { PanelStatus } from './Status.js'

type Values = Record<string, string | number | boolean | undefined>

export function variableDefinitions(): CompanionVariableDefinitions<Values> {
	return {
		connected: { name: 'Connected to the panel' },
		logged_in: { name: 'Panel logged in' },
		link_up: { name: "Camera's line up" },
		moving: { name: 'Camera moving' },
		state: { name: 'Why nothing moves, in a word (NO PANEL, LOGIN, LINE DOWN, READY, MOVING)' },
		camera: { name: 'Camera number' },
		camera_name: { name: 'Camera name' },
		protocol: { name: 'Protocol' },
		port: { name: 'Port' },
		baud: { name: 'Line rate (baud)' },
		position: { name: 'Position answers: off, unknown, ok, stale or no-answer' },
		pan: { name: 'Pan (degrees)' },
		tilt: { name: 'Tilt (degrees)' },
		zoom: { name: 'Zoom (%)' },
		position_age_ms: { name: 'Age of the position (ms)' },
		speed: { name: 'Speed of the buttons without one of their own (0..64)' },
	}
}

export function variableValues(status: PanelStatus, speed: number, state: string): Values {
	return {
		connected: status.connected,
		logged_in: status.loggedIn,
		link_up: status.linkUp,
		moving: status.moving,
		state,
		camera: status.camera,
		camera_name: status.cameraName,
		protocol: status.protocol,
		port: status.port,
		baud: status.baud,
		position: status.position,
		pan: status.pan,
		tilt: status.tilt,
		zoom: status.zoom,
		position_age_ms: status.positionAgeMs,
		speed,
	}
}
